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

#include <utility>

namespace {

constexpr int UPDATE_CHECK_TIMEOUT_MS = 5000;
// An update document is a few dozen bytes; a body above this is not one.
constexpr qsizetype UPDATE_DOCUMENT_LIMIT = 64 * 1024;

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

// The whole document, or an error. Runs on the fetch thread, with an event loop of its own.
QByteArray fetch_update_document(QString *error) {
    QByteArray body;
    // The time-out counts from the start of start-up, not from the moment the network stack
    // has loaded: a server that never answers holds the window up for the time-out alone.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer); // a coarse one may fire a twentieth late
    deadline.start(UPDATE_CHECK_TIMEOUT_MS);
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(TextToSpeechApp::UPDATE_CHECK_URL)));
    QEventLoop loop;
    bool timed_out = false;
    bool too_large = false;
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        timed_out = true;
        reply->abort();
    });
    // Taken as it arrives, so that a body far above the limit is never held whole.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        body += reply->readAll();
        if (body.size() > UPDATE_DOCUMENT_LIMIT) {
            too_large = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    if (!timed_out && !too_large && reply->error() == QNetworkReply::NoError) {
        body += reply->readAll();
        too_large = body.size() > UPDATE_DOCUMENT_LIMIT;
    }
    if (timed_out)
        *error = QString("no answer within %1 seconds").arg(UPDATE_CHECK_TIMEOUT_MS / 1000);
    else if (too_large)
        *error =
            QString("the update document is larger than %1 KiB").arg(UPDATE_DOCUMENT_LIMIT / 1024);
    else if (reply->error() != QNetworkReply::NoError)
        *error = reply->errorString();
    delete reply;
    if (!error->isEmpty())
        body.clear();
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

// Started first thing at start-up, so that the network stack loads and the request goes out
// while the widgets are built. The manager and its thread end with the fetch.
void TextToSpeechApp::_start_update_fetch() {
    update_fetch_thread =
        QThread::create([this] { update_fetch_body = fetch_update_document(&update_fetch_error); });
    update_fetch_thread->start();
}

// The UI thread only waits for the fetch here, at the check's place in start-up, so work the
// poller has posted stays queued until the event loop runs.
void TextToSpeechApp::check_for_updates() {
    update_fetch_thread->wait();
    delete update_fetch_thread;
    update_fetch_thread = nullptr;
    QString error = std::exchange(update_fetch_error, QString());
    const QByteArray body = std::exchange(update_fetch_body, QByteArray());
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
