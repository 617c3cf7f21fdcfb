#include "app/text_to_speech_app.h"
#include "update/update_check_limits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace {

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

// Started first thing at start-up: the fetcher, a program of its own, loads the network stack
// and sends the request while the widgets are built, and takes that stack with it when it ends.
void TextToSpeechApp::_start_update_fetch() {
    update_check_started = std::chrono::steady_clock::now();
    update_fetch = new QProcess;
    update_fetch->setStandardInputFile(QProcess::nullDevice());
    const QString fetcher = _find_update_fetcher();
    if (!fetcher.isEmpty())
        update_fetch->start(fetcher, {UPDATE_CHECK_URL}, QIODevice::ReadOnly);
}

// The document, or an error. The time-out counts from the start of start-up, not from the
// moment the network stack has loaded: a server that never answers holds the window up for the
// time-out alone.
QByteArray TextToSpeechApp::_finish_update_fetch(QString *error) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - update_check_started);
    const int left = std::max(1, UPDATE_CHECK_TIMEOUT_MS - int(waited.count()));
    QByteArray body;
    if (update_fetch->program().isEmpty()) {
        *error = QString("%1 was not found beside the program").arg(UPDATE_FETCHER);
    } else if (!update_fetch->waitForFinished(left)) {
        if (update_fetch->error() == QProcess::FailedToStart) {
            *error = QString("%1 could not be started: %2")
                         .arg(UPDATE_FETCHER, update_fetch->errorString());
        } else {
            // Nothing more is wanted from it, and the window need not wait while it ends (a few
            // ms): it is reaped from the event loop.
            update_fetch->kill();
            QObject::connect(update_fetch, &QProcess::finished, update_fetch,
                             &QObject::deleteLater);
            update_fetch = nullptr;
            *error = QString("no answer within %1 seconds").arg(UPDATE_CHECK_TIMEOUT_MS / 1000);
            return {};
        }
    } else if (update_fetch->exitStatus() != QProcess::NormalExit ||
               update_fetch->exitCode() != 0) {
        *error = QString::fromUtf8(update_fetch->readAllStandardError()).trimmed();
        if (error->isEmpty())
            *error = QString("%1 failed").arg(UPDATE_FETCHER);
    } else {
        body = update_fetch->readAllStandardOutput();
    }
    delete std::exchange(update_fetch, nullptr);
    return body;
}

// The UI thread only waits for the fetch here, at the check's place in start-up, so work the
// poller has posted stays queued until the event loop runs.
void TextToSpeechApp::check_for_updates() {
    QString error;
    const QByteArray body = _finish_update_fetch(&error);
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
