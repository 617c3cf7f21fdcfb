#include "app/text_to_speech_app.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <exception>

// Password managers mark what they copy; such a text is never shown, spoken or remembered.
bool TextToSpeechApp::_is_secret_clipboard(const QStringList &formats) {
    for (const QString &format : formats) {
        for (const char *name : SECRET_CLIPBOARD_MARKERS) {
            const QString marker = QString::fromLatin1(name);
            if (format.compare(marker, Qt::CaseInsensitive) == 0 ||
                format.endsWith('"' + marker + '"', Qt::CaseInsensitive))
                return true;
        }
    }
    return false;
}

// Runs on the UI thread, posted by the poller.
void TextToSpeechApp::_read_clipboard() {
    clipboard_poller->clipboard_read_pending = false;
    try {
        QClipboard *clipboard = QGuiApplication::clipboard();
        std::uint64_t selection = 0; // not known without selection events
#ifdef TALMIRA_X11_CLIPBOARD
        // On X11 the poller posts only what our own window owns, with the time it took it;
        // should another program have taken the clipboard since, the poller reads that itself.
        if (clipboard_poller->x11_reader_running) {
            if (!clipboard->ownsClipboard())
                return;
            selection = clipboard_poller->posted_read_selection;
        }
#endif
        const QMimeData *data = clipboard->mimeData();
        if (!data || !data->hasText() || _is_secret_clipboard(data->formats()))
            return;
        _accept_clipboard_text(*clipboard_poller, data->text(), selection);
    } catch (const std::exception &error) {
        _log_line(QString("Error in clipboard monitoring: ") + error.what());
    }
}
