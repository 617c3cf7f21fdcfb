#include "app/text_to_speech_app.h"

#include <QCloseEvent>
#include <QMessageBox>

using namespace std::chrono_literals;

// The window manager's close request never closes the window by itself: the close sequence
// decides, and may refuse.
void TextToSpeechApp::closeEvent(QCloseEvent *event) {
    event->ignore();
    _on_closing();
}

void TextToSpeechApp::_on_closing() {
    if (window_destroyed)
        return;
    if (_speech_running()) {
        const auto answer = QMessageBox::question(this, "Confirm Exit",
                                                  "Speech is in progress. Stop speech and exit?");
        if (answer != QMessageBox::Yes)
            return;
        _stop_speaking();
    }
    _stop_clipboard_thread();
    _save_regex_history();
    _wait_for_clipboard_thread(1s);
    _destroy_window();
}

// The object goes once control is back in the event loop; the entry point quits on that.
void TextToSpeechApp::_destroy_window() {
    window_destroyed = true;
    hide();
    deleteLater();
}
