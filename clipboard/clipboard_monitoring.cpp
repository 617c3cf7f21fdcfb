#include "app/text_to_speech_app.h"

#include <QMetaObject>

#include <exception>

using namespace std::chrono_literals;

void TextToSpeechApp::_start_clipboard_monitoring() {
    clipboard_thread_stop_event = false;
    clipboard_thread = std::thread([this] { _monitor_clipboard(); });
}

// The poller owns the timing; QClipboard may only be used on the UI thread, so each read is
// posted there. A read still waiting in the queue (the UI thread is busy) is not posted twice.
void TextToSpeechApp::_monitor_clipboard() {
    while (!clipboard_thread_stop_event) {
        try {
            if (!clipboard_read_pending.exchange(true))
                QMetaObject::invokeMethod(
                    this, [this] { _read_clipboard(); }, Qt::QueuedConnection);
        } catch (const std::exception &error) {
            _log_line(QString("Error in clipboard monitoring: ") + error.what());
        }
        std::unique_lock lock(clipboard_thread_mutex);
        clipboard_thread_wakeup.wait_for(lock, 500ms,
                                         [this] { return clipboard_thread_stop_event.load(); });
    }
    std::lock_guard lock(clipboard_thread_mutex);
    clipboard_thread_finished = true;
    clipboard_thread_wakeup.notify_all();
}

void TextToSpeechApp::_accept_clipboard_text(const QString &text) {
    {
        std::lock_guard lock(clipboard_mutex);
        if (text.isEmpty() || text == previous_clipboard_content)
            return;
        previous_clipboard_content = text;
        clipboard_content = text;
    }
    QMetaObject::invokeMethod(
        this, [this, text] { _update_text_area(text); }, Qt::QueuedConnection);
    if (auto_speak_var)
        QMetaObject::invokeMethod(
            this, [this] { _speak_text(); }, Qt::QueuedConnection);
}

bool TextToSpeechApp::_wait_for_clipboard_thread(std::chrono::milliseconds limit) {
    std::unique_lock lock(clipboard_thread_mutex);
    return clipboard_thread_wakeup.wait_for(
        lock, limit, [this] { return clipboard_thread_finished || !clipboard_thread.joinable(); });
}

// A poller that is still stuck in a read is left behind rather than holding up the exit.
void TextToSpeechApp::_end_clipboard_thread() {
    if (!clipboard_thread.joinable())
        return;
    clipboard_thread_stop_event = true;
    clipboard_thread_wakeup.notify_all();
    if (_wait_for_clipboard_thread(1s))
        clipboard_thread.join();
    else
        clipboard_thread.detach();
}
