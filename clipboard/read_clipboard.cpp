#include "app/text_to_speech_app.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <exception>

// Password managers mark what they copy; such a text is never shown, spoken or remembered.
bool TextToSpeechApp::_is_secret_clipboard(const QStringList &formats) {
    static const QStringList markers = {
        "x-kde-passwordManagerHint",
        "application/x-nspasteboard-concealed-type",
        "org.nspasteboard.ConcealedType",
        "org.nspasteboard.TransientType",
    };
    for (const QString &format : formats) {
        for (const QString &marker : markers) {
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
#ifdef TALMIRA_X11_CLIPBOARD
        // On X11 the poller posts only what our own window owns; should another program have
        // taken the clipboard since, the poller reads that itself.
        if (clipboard_poller->x11_clipboard_wakeup_fd >= 0 && !clipboard->ownsClipboard())
            return;
#endif
        const QMimeData *data = clipboard->mimeData();
        if (!data || !data->hasText() || _is_secret_clipboard(data->formats()))
            return;
        _accept_clipboard_text(*clipboard_poller, data->text());
    } catch (const std::exception &error) {
        _log_line(QString("Error in clipboard monitoring: ") + error.what());
    }
}
