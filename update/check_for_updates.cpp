#include "app/text_to_speech_app.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

namespace {

constexpr int UPDATE_CHECK_TIMEOUT_MS = 5000;

bool is_empty_like(const QJsonValue &value) {
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return true;
    case QJsonValue::Bool:
        return !value.toBool();
    case QJsonValue::Double:
        return value.toDouble() == 0;
    case QJsonValue::String:
        return value.toString().isEmpty();
    case QJsonValue::Array:
        return value.toArray().isEmpty();
    case QJsonValue::Object:
        return value.toObject().isEmpty();
    }
    return true;
}

QString as_text(const QJsonValue &value) {
    if (value.isString())
        return value.toString();
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// Fetched on a thread of its own: the UI thread only waits, so work the poller has posted
// stays queued until the event loop runs.
QByteArray fetch_update_document(QString *error) {
    QByteArray body;
    QThread *worker = QThread::create([&] {
        QNetworkAccessManager manager;
        QNetworkReply *reply =
            manager.get(QNetworkRequest(QUrl(TextToSpeechApp::UPDATE_CHECK_URL)));
        QEventLoop loop;
        QTimer deadline;
        bool timed_out = false;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
            timed_out = true;
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        deadline.start(UPDATE_CHECK_TIMEOUT_MS);
        if (!reply->isFinished())
            loop.exec();
        if (timed_out)
            *error = QString("no answer within %1 seconds").arg(UPDATE_CHECK_TIMEOUT_MS / 1000);
        else if (reply->error() != QNetworkReply::NoError)
            *error = reply->errorString();
        else
            body = reply->readAll();
        delete reply;
    });
    worker->start();
    worker->wait();
    delete worker;
    return body;
}

QJsonObject parse_update_document(const QByteArray &body, QString *error) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString decoded = decoder.decode(body);
    if (decoder.hasError()) {
        *error = "the update document is not UTF-8";
        return {};
    }
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse_error);
    if (parse_error.error != QJsonParseError::NoError)
        *error = "the update document is not JSON: " + parse_error.errorString();
    else if (!document.isObject())
        *error = "the update document is not a JSON object";
    return document.object();
}

} // namespace

void TextToSpeechApp::check_for_updates() {
    QString error;
    const QByteArray body = fetch_update_document(&error);
    QJsonObject document;
    if (error.isEmpty())
        document = parse_update_document(body, &error);
    if (error.isEmpty()) {
        const QJsonValue latest_version = document.value("latest_version");
        const bool same = latest_version.isString() && latest_version.toString() == APP_VERSION;
        if (!is_empty_like(latest_version) && !same)
            error = show_update_prompt(as_text(latest_version), document.value("download_url"));
    }
    if (!error.isEmpty())
        _log_line("Error checking for updates: " + error);
}
