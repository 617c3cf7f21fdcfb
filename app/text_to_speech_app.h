#pragma once

#include <QJsonValue>
#include <QStringList>
#include <QWidget>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QCheckBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProcess;
class QPushButton;
class QToolButton;

// The whole program: the main window, the clipboard poller, speech, the pattern filter with its
// history, and the update check. Widgets carry their member name as object name.
class TextToSpeechApp : public QWidget {
public:
    TextToSpeechApp();
    ~TextToSpeechApp() override;

    static constexpr const char *APP_VERSION = TALMIRA_APP_VERSION;
    static const char *const UPDATE_CHECK_URL; // set per executable at build time
    static constexpr const char *UPDATE_FETCHER = "talmira-update-fetch"; // fetches the document
    static constexpr const char *REGEX_HISTORY_FILE = TALMIRA_REGEX_HISTORY_FILE;
    static constexpr qsizetype REGEX_HISTORY_LIMIT = 20;
    // The formats with which password managers mark what they copy.
    static constexpr std::array<const char *, 4> SECRET_CLIPBOARD_MARKERS = {
        "x-kde-passwordManagerHint",
        "application/x-nspasteboard-concealed-type",
        "org.nspasteboard.ConcealedType",
        "org.nspasteboard.TransientType",
    };

    // Pure logic, usable without a window.
    static std::optional<QString> _filter_text(const QString &pattern, const QString &text,
                                               QString *error);
    static std::optional<QString> _parse_rate(const QString &rate_text);
    static QStringList _say_arguments(const QString &voice, const QString &rate,
                                      const QString &text);
    static bool _is_secret_clipboard(const QStringList &formats);
    static QByteArray _format_regex_history(const QStringList &history);
    static QStringList _parse_regex_history(const QByteArray &data, QString *error);
    static void _log_line(const QString &line);
    static QStringList _parse_voice_list(const QByteArray &listing);
    static QString _find_say(const QString &program);
    static QString _find_update_fetcher();

    // The platform Qt is to run on, decided in main before the application exists, from the
    // session's environment and whether its Wayland compositor offers data-control. An empty
    // platform leaves Qt's own choice; a log line says that copies will be missed.
    struct QtPlatformChoice {
        QByteArray platform;
        QString log_line;
    };
    static QtPlatformChoice _choose_qt_platform(const QByteArray &wayland_display,
                                                const QByteArray &display,
                                                const QByteArray &qt_qpa_platform,
                                                bool data_control);
#ifdef TALMIRA_WAYLAND_CLIPBOARD
    static bool _wayland_offers_data_control();
#endif

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // app/
    void _setup_ui();
    void _update_text_area(const QString &text);
    void _clear_voice_placeholder();
    void _add_voice_placeholder();
    void _add_voice_completer();
    void _read_voice_list();
    void _set_window_icon();
    void _on_closing();
    void _destroy_window();
    void _queue_box(std::function<void()> box);
    void _show_queued_boxes();

    // clipboard/
    struct ClipboardPoller;
    void _start_clipboard_monitoring();
    static void _monitor_clipboard(ClipboardPoller &poller);
    static void _post_to_window(ClipboardPoller &poller,
                                std::function<void(TextToSpeechApp &)> work);
    static void _post_clipboard_read(ClipboardPoller &poller);
    void _read_clipboard();
    static void _accept_clipboard_text(ClipboardPoller &poller, const QString &text,
                                       std::uint64_t selection = 0);
    static void _note_own_clear(ClipboardPoller &poller);
    std::optional<QString> _clear_clipboard();
    bool _wait_for_clipboard_thread(std::chrono::milliseconds limit);
    void _stop_clipboard_thread();
    void _end_clipboard_thread();
#ifdef TALMIRA_X11_CLIPBOARD
    void _prepare_x11_clipboard_reader();
    static QByteArray _x11_display_name();
    static void _monitor_x11_clipboard(ClipboardPoller &poller);
#endif
#ifdef TALMIRA_WAYLAND_CLIPBOARD
    void _prepare_wayland_clipboard_reader();
    static void _monitor_wayland_clipboard(ClipboardPoller &poller);
    std::optional<QString> _clear_wayland_clipboard();
#endif

    // speech/
    void _speak_text();
    void _stop_speaking();
    bool _speech_running();

    // filter/
    std::optional<QString> _apply_regex(const QString &text);
    static QString _regex_history_path();
    void _load_regex_history();
    void _save_regex_history();
    void _add_to_regex_history(const QString &pattern_text);
    void _update_regex_history_dropdown();
    void _select_regex_from_history(const QString &choice);

    // update/
    void _start_update_fetch();
    QByteArray _finish_update_fetch(QString *error);
    void check_for_updates();
    QString show_update_prompt(const QString &latest_version, const QJsonValue &download_url);

    // What the poller thread shares with the window. The window and the thread own it together,
    // so a poller left behind at close (stuck in a read) still finds it; the thread never touches
    // the window itself, and posts to it only under window_mutex while the window exists.
    struct ClipboardPoller {
        ClipboardPoller() = default;
        ClipboardPoller(const ClipboardPoller &) = delete;
        ClipboardPoller &operator=(const ClipboardPoller &) = delete;
        ~ClipboardPoller();

        std::mutex window_mutex;
        TextToSpeechApp *window = nullptr; // none once the window is being destroyed

        // The two texts, and what tells a copy from a clipboard manager's putting back, under
        // clipboard_mutex; the flags atomic. A selection is told by its id (on X11 the server
        // time its owner took the clipboard at; 0 when unknown).
        std::mutex clipboard_mutex;
        QString clipboard_content;
        QString previous_clipboard_content;
        bool previous_is_restore = false; // previous_clipboard_content was put back, not copied
        std::uint64_t restore_selection = 0;
        std::optional<std::chrono::steady_clock::time_point> cleared_at; // our own last clear
        std::deque<std::size_t> recent_text_hashes;                      // newest last
        std::atomic_bool auto_speak_var{true};
        std::atomic_bool clipboard_read_pending{false};
        std::atomic_uint64_t posted_read_selection{0};

        // The poller sleeps on this, so that the stop flag wakes it at once.
        std::mutex clipboard_thread_mutex;
        std::condition_variable clipboard_thread_wakeup;
        std::atomic_bool clipboard_thread_stop_event{false};
        bool clipboard_thread_finished = false;
        std::thread clipboard_thread;
#ifdef TALMIRA_X11_CLIPBOARD
        // On X11 the poller waits on its own X connection; this eventfd wakes it for the stop
        // flag. Windows whose ids fall in the resource range of Qt's connection are our own.
        // The reader runs while x11_reader_running is set, connected to x11_display_name, Qt's
        // own display; when that connection or XFixes is not to be had it gives way to reads
        // through QClipboard.
        int x11_clipboard_wakeup_fd = -1;
        std::uint32_t x11_own_resource_base = 0;
        std::uint32_t x11_own_resource_mask = 0;
        QByteArray x11_display_name;
        std::atomic_bool x11_reader_running{false};
#endif
#ifdef TALMIRA_WAYLAND_CLIPBOARD
        // On Wayland the poller waits on its own connection; this eventfd wakes it for the stop
        // flag and for a request to empty the clipboard, answered under clipboard_thread_mutex.
        int wayland_clipboard_wakeup_fd = -1;
        bool wayland_clear_requested = false;
        std::optional<std::optional<QString>> wayland_clear_result;
#endif
    };

    // The update fetcher, from the start of start-up to the end of the check.
    QProcess *update_fetch = nullptr;
    std::chrono::steady_clock::time_point update_check_started;

    QProcess *speech_process = nullptr;
    bool clear_clipboard_var = false;
    QStringList regex_history;
    bool regex_history_file_left_alone = false; // it failed to load and stays: no save over it
    QString regex_history_var;
    std::shared_ptr<ClipboardPoller> clipboard_poller = std::make_shared<ClipboardPoller>();
    std::uint64_t displayed_selection = 0; // the selection the display's text came from
    bool window_destroyed = false;
    std::deque<std::function<void()>> queued_boxes;
    bool showing_queued_boxes = false;

    QLineEdit *voice_entry = nullptr;
    QLineEdit *rate_entry = nullptr;
    QLineEdit *regex_entry = nullptr;
    QToolButton *regex_history_dropdown = nullptr;
    QMenu *regex_history_menu = nullptr;
    QPlainTextEdit *text_area = nullptr;
    QPushButton *speak_button = nullptr;
    QPushButton *stop_button = nullptr;
    QCheckBox *clear_clipboard_checkbox = nullptr;
    QCheckBox *auto_speak_checkbox = nullptr;
};
