#include "app/text_to_speech_app.h"

#include <QHash>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Clipboard managers put a text back into a clipboard that was emptied: clipit within
// milliseconds, parcellite within half a second. What reappears within this time after our own
// clear, and has been on the clipboard before, is theirs.
constexpr auto RESTORE_TIME = 1s;
// The texts a manager may put back: the ones last taken (it may have missed the newest).
constexpr std::size_t RECENT_TEXTS = 16;

} // namespace

// Every text the clipboard yields comes here, from whichever reader, with the id of the
// selection it was read from. A text is taken as a copy when it is not empty and differs from
// the last one taken; the same text counts again after our own clear. Not a copy: a text that a
// clipboard manager puts back right after our own clear. It is not shown, not spoken and not
// remembered as taken, but it stands as the change-detection value, so reading it again does
// nothing; copying it again (a new selection) is a copy.
void TextToSpeechApp::_accept_clipboard_text(ClipboardPoller &poller, const QString &text,
                                             std::uint64_t selection) {
    if (text.isEmpty())
        return;
    const std::size_t hash = qHash(text);
    {
        std::lock_guard lock(poller.clipboard_mutex);
        const bool seen_before =
            std::find(poller.recent_text_hashes.begin(), poller.recent_text_hashes.end(), hash) !=
            poller.recent_text_hashes.end();
        if (seen_before && poller.cleared_at &&
            std::chrono::steady_clock::now() - *poller.cleared_at < RESTORE_TIME) {
            poller.previous_clipboard_content = text;
            poller.previous_is_restore = true;
            poller.restore_selection = selection;
            return;
        }
        const bool copied_again =
            poller.previous_is_restore && selection != 0 && selection != poller.restore_selection;
        if (text == poller.previous_clipboard_content && !copied_again)
            return;
        poller.previous_clipboard_content = text;
        poller.clipboard_content = text;
        poller.previous_is_restore = false;
        poller.cleared_at.reset();
        poller.recent_text_hashes.push_back(hash);
        if (poller.recent_text_hashes.size() > RECENT_TEXTS)
            poller.recent_text_hashes.pop_front();
    }
    // The speak request clears the clipboard of the text on display, which it came with.
    _post_to_window(poller, [text, selection](TextToSpeechApp &window) {
        window.displayed_selection = selection;
        window._update_text_area(text);
    });
    if (poller.auto_speak_var)
        _post_to_window(poller, [](TextToSpeechApp &window) { window._speak_text(); });
}

// The speak request has emptied the clipboard: the same text is taken again when it is next
// copied, and what a clipboard manager puts back meanwhile is told apart.
void TextToSpeechApp::_note_own_clear(ClipboardPoller &poller) {
    std::lock_guard lock(poller.clipboard_mutex);
    poller.previous_clipboard_content.clear();
    poller.previous_is_restore = false;
    poller.cleared_at = std::chrono::steady_clock::now();
}
