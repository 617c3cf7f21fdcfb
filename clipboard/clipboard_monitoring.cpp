#include "app/text_to_speech_app.h"

#include <QMetaObject>

#include <exception>
#if defined(TALMIRA_X11_CLIPBOARD) || defined(TALMIRA_WAYLAND_CLIPBOARD)
#include <unistd.h>
#endif

using namespace std::chrono_literals;

void TextToSpeechApp::_start_clipboard_monitoring() {
    clipboard_thread_stop_event = false;
#ifdef TALMIRA_WAYLAND_CLIPBOARD
    _prepare_wayland_clipboard_reader();
    if (wayland_clipboard_wakeup_fd < 0)
#endif
    {
#ifdef TALMIRA_X11_CLIPBOARD
        _prepare_x11_clipboard_reader();
#endif
    }
    clipboard_thread = std::thread([this] { _monitor_clipboard(); });
}

// On Wayland with data-control, and on X11, the poller reads the clipboard itself, over its own
// connection, and returns only once the stop flag is set. Elsewhere the poller owns the timing;
// QClipboard may only be used on the UI thread, so each read is posted there.
void TextToSpeechApp::_monitor_clipboard() {
#ifdef TALMIRA_WAYLAND_CLIPBOARD
    if (wayland_clipboard_wakeup_fd >= 0)
        _monitor_wayland_clipboard();
#endif
#ifdef TALMIRA_X11_CLIPBOARD
    if (x11_clipboard_wakeup_fd >= 0)
        _monitor_x11_clipboard();
#endif
    while (!clipboard_thread_stop_event) {
        try {
            _post_clipboard_read();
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

// A read still waiting in the queue (the UI thread is busy) is not posted twice.
void TextToSpeechApp::_post_clipboard_read() {
    if (!clipboard_read_pending.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { _read_clipboard(); }, Qt::QueuedConnection);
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

void TextToSpeechApp::_stop_clipboard_thread() {
    clipboard_thread_stop_event = true;
    clipboard_thread_wakeup.notify_all();
#ifdef TALMIRA_X11_CLIPBOARD
    if (x11_clipboard_wakeup_fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(x11_clipboard_wakeup_fd, &one, sizeof one);
    }
#endif
#ifdef TALMIRA_WAYLAND_CLIPBOARD
    if (wayland_clipboard_wakeup_fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written =
            ::write(wayland_clipboard_wakeup_fd, &one, sizeof one);
    }
#endif
}

// A poller that is still stuck in a read is left behind rather than holding up the exit; it
// keeps its wake-up descriptor.
void TextToSpeechApp::_end_clipboard_thread() {
    if (!clipboard_thread.joinable())
        return;
    _stop_clipboard_thread();
    if (!_wait_for_clipboard_thread(1s)) {
        clipboard_thread.detach();
        return;
    }
    clipboard_thread.join();
#ifdef TALMIRA_X11_CLIPBOARD
    if (x11_clipboard_wakeup_fd >= 0)
        ::close(x11_clipboard_wakeup_fd);
    x11_clipboard_wakeup_fd = -1;
#endif
#ifdef TALMIRA_WAYLAND_CLIPBOARD
    if (wayland_clipboard_wakeup_fd >= 0)
        ::close(wayland_clipboard_wakeup_fd);
    wayland_clipboard_wakeup_fd = -1;
#endif
}
