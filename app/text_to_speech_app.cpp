#include "app/text_to_speech_app.h"

// Start-up runs in a fixed order: the history is loaded before the widgets because the
// drop-down shows its newest entry, and the update check comes last because it may end the
// program. Work the poller posts meanwhile waits for the event loop. Only the update document's
// fetch starts first, on a thread of its own: the check waits for it at its place.
TextToSpeechApp::TextToSpeechApp() {
    _start_update_fetch();
    setWindowTitle("Talmira");
    resize(900, 500);
    _load_regex_history();
    _setup_ui();
    _start_clipboard_monitoring();
    check_for_updates();
    if (!window_destroyed)
        show();
}

TextToSpeechApp::~TextToSpeechApp() {
    _end_clipboard_thread();
}
