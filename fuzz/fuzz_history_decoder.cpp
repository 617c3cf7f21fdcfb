// Whatever a history file holds, reading it never crashes, never hangs and yields at most 20
// entries, none at all when it reports an error; and what it yields is written as pure ASCII
// that reads back the same.
#include "app/text_to_speech_app.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray file(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const QStringList history = TextToSpeechApp::_parse_regex_history(file, &error);
    if (history.size() > TextToSpeechApp::REGEX_HISTORY_LIMIT)
        std::abort();
    if (!error.isEmpty() && !history.isEmpty())
        std::abort();

    const QByteArray written = TextToSpeechApp::_format_regex_history(history);
    for (const char byte : written) {
        if (uchar(byte) >= 0x80)
            std::abort();
    }
    QString reread_error;
    if (TextToSpeechApp::_parse_regex_history(written, &reread_error) != history ||
        !reread_error.isEmpty())
        std::abort();
    return 0;
}
