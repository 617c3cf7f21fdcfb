#include "app/text_to_speech_app.h"

#include <QMetaObject>

#include <exception>
#ifdef TALMIRA_X11_CLIPBOARD
#include <unistd.h>
#endif

using namespace std::chrono_literals;

TextToSpeechApp::ClipboardPoller::~ClipboardPoller() {
#ifdef TALMIRA_X11_CLIPBOARD
    if (x11_clipboard_wakeup_fd >= 0)
        ::close(x11_clipboard_wakeup_fd);
#endif
}

void TextToSpeechApp::_start_clipboard_monitoring() {
    clipboard_poller->clipboard_thread_stop_event = false;
    clipboard_poller->window = this;
#ifdef TALMIRA_X11_CLIPBOARD
    _prepare_x11_clipboard_reader();
#endif
    // The thread holds its own share of the poller's state, and nothing of the window.
    clipboard_poller->clipboard_thread =
        std::thread([poller = clipboard_poller] { _monitor_clipboard(*poller); });
}

// On X11 the poller reads the clipboard itself, over its own connection, and returns only once
// the stop flag is set. Elsewhere the poller owns the timing; QClipboard may only be used on the
// UI thread, so each read is posted there.
void TextToSpeechApp::_monitor_clipboard(ClipboardPoller &poller) {
#ifdef TALMIRA_X11_CLIPBOARD
    if (poller.x11_clipboard_wakeup_fd >= 0)
        _monitor_x11_clipboard(poller);
#endif
    while (!poller.clipboard_thread_stop_event) {
        try {
            _post_clipboard_read(poller);
        } catch (const std::exception &error) {
            _log_line(QString("Error in clipboard monitoring: ") + error.what());
        }
        std::unique_lock lock(poller.clipboard_thread_mutex);
        poller.clipboard_thread_wakeup.wait_for(
            lock, 500ms, [&poller] { return poller.clipboard_thread_stop_event.load(); });
    }
    std::lock_guard lock(poller.clipboard_thread_mutex);
    poller.clipboard_thread_finished = true;
    poller.clipboard_thread_wakeup.notify_all();
}

// Posted work runs on the UI thread, where the window is destroyed too: posting only while the
// window exists, under the mutex its destructor takes, means no work reaches a destroyed window
// (Qt drops the work still queued for it when it goes).
void TextToSpeechApp::_post_to_window(ClipboardPoller &poller,
                                      std::function<void(TextToSpeechApp &)> work) {
    std::lock_guard lock(poller.window_mutex);
    TextToSpeechApp *window = poller.window;
    if (!window)
        return;
    QMetaObject::invokeMethod(
        window, [window, work = std::move(work)] { work(*window); }, Qt::QueuedConnection);
}

// A read still waiting in the queue (the UI thread is busy) is not posted twice.
void TextToSpeechApp::_post_clipboard_read(ClipboardPoller &poller) {
    if (!poller.clipboard_read_pending.exchange(true))
        _post_to_window(poller, [](TextToSpeechApp &window) { window._read_clipboard(); });
}

void TextToSpeechApp::_accept_clipboard_text(ClipboardPoller &poller, const QString &text) {
    {
        std::lock_guard lock(poller.clipboard_mutex);
        if (text.isEmpty() || text == poller.previous_clipboard_content)
            return;
        poller.previous_clipboard_content = text;
        poller.clipboard_content = text;
    }
    _post_to_window(poller, [text](TextToSpeechApp &window) { window._update_text_area(text); });
    if (poller.auto_speak_var)
        _post_to_window(poller, [](TextToSpeechApp &window) { window._speak_text(); });
}

bool TextToSpeechApp::_wait_for_clipboard_thread(std::chrono::milliseconds limit) {
    ClipboardPoller &poller = *clipboard_poller;
    std::unique_lock lock(poller.clipboard_thread_mutex);
    return poller.clipboard_thread_wakeup.wait_for(lock, limit, [&poller] {
        return poller.clipboard_thread_finished || !poller.clipboard_thread.joinable();
    });
}

void TextToSpeechApp::_stop_clipboard_thread() {
    ClipboardPoller &poller = *clipboard_poller;
    poller.clipboard_thread_stop_event = true;
    poller.clipboard_thread_wakeup.notify_all();
#ifdef TALMIRA_X11_CLIPBOARD
    if (poller.x11_clipboard_wakeup_fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written =
            ::write(poller.x11_clipboard_wakeup_fd, &one, sizeof one);
    }
#endif
}

// Called by the destructor. From here on nothing is posted to the window. A poller that is still
// stuck in a read is left behind rather than holding up the exit; it keeps its share of the
// state, wake-up descriptor included, and ends on the stop flag. The close sequence has waited
// for it already when it set the flag; the update prompt, which ends the program directly, has
// not.
void TextToSpeechApp::_end_clipboard_thread() {
    {
        std::lock_guard lock(clipboard_poller->window_mutex);
        clipboard_poller->window = nullptr;
    }
    std::thread &thread = clipboard_poller->clipboard_thread;
    if (!thread.joinable())
        return;
    const bool waited = clipboard_poller->clipboard_thread_stop_event;
    _stop_clipboard_thread();
    if (_wait_for_clipboard_thread(waited ? 0ms : 1s))
        thread.join();
    else
        thread.detach();
}
