#include "app/text_to_speech_app.h"

#include <QFile>
#include <QSaveFile>

// The file name is relative: it is resolved against the working directory at each load and save.
void TextToSpeechApp::_load_regex_history() {
    QFile file(REGEX_HISTORY_FILE);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        _log_line("Error loading regex history: " + file.errorString());
        return;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        _log_line("Error loading regex history: " + file.errorString());
        return;
    }
    QString error;
    regex_history = _parse_regex_history(data, &error);
    if (!error.isEmpty())
        _log_line("Error loading regex history: " + error);
}

// Written through a temporary file renamed into place, so a failed write keeps the old file.
// The explicit flush matters: Qt 6.4's commit() ignores a write that fails in its own final
// flush (a full disk) and would rename the cut file into place.
void TextToSpeechApp::_save_regex_history() {
    QSaveFile file(REGEX_HISTORY_FILE);
    if (!file.open(QIODevice::WriteOnly) || file.write(_format_regex_history(regex_history)) < 0 ||
        !file.flush() || !file.commit()) {
        _log_line("Error saving regex history: " + file.errorString());
    }
}

// A pattern is remembered once, where it first came; the start pattern and nothing are not.
void TextToSpeechApp::_add_to_regex_history(const QString &pattern_text) {
    const QString pattern = pattern_text.trimmed();
    if (pattern.isEmpty() || pattern == "(.*)" || regex_history.contains(pattern))
        return;
    regex_history.append(pattern);
    if (regex_history.size() > REGEX_HISTORY_LIMIT)
        regex_history.removeFirst();
    _update_regex_history_dropdown();
}
