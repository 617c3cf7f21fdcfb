#include "app/text_to_speech_app.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

// The address comes from outside: only a web address over https is handed to the desktop,
// never a local file, a script or a scheme that starts some program.
QString TextToSpeechApp::show_update_prompt(const QString &latest_version,
                                            const QJsonValue &download_url) {
    const auto answer = QMessageBox::question(
        this, "Update Available",
        QString("A new version (%1) is available. Would you like to download and install it?")
            .arg(latest_version));
    if (answer == QMessageBox::Yes) {
        const QUrl url(download_url.toString(), QUrl::StrictMode);
        if (!download_url.isString() || !url.isValid() || url.isRelative() ||
            url.scheme() != "https" || url.host().isEmpty())
            return "the download address is not an https web address; it was not opened";
        if (!QDesktopServices::openUrl(url))
            return "the web browser could not be opened on the download address";
    }
    _destroy_window();
    return {};
}
