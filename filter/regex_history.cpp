#include "app/text_to_speech_app.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

// A file that fails to load is never lost to the close's write: its bytes are moved aside first
// (an empty file has none to keep), and a file that could not be read, or not moved aside, is
// left as it is and not written over at all.
void TextToSpeechApp::_load_regex_history() {
    const QString path = _regex_history_path();
    QFile file(path);
    if (!file.exists())
        return;
    const QString error_prefix = "Error loading regex history: ";
    const QString left_alone = "; the file is left as it is";
    if (!file.open(QIODevice::ReadOnly)) {
        regex_history_file_left_alone = true;
        _log_line(error_prefix + file.errorString() + left_alone);
        return;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        regex_history_file_left_alone = true;
        _log_line(error_prefix + file.errorString() + left_alone);
        return;
    }
    file.close();
    QString error;
    regex_history = _parse_regex_history(data, &error);
    if (error.isEmpty())
        return;
    if (data.isEmpty()) {
        _log_line(error_prefix + error);
        return;
    }
    // Replaces an older copy in one step.
    const QString backup = path + ".bak";
    std::error_code move_error;
    std::filesystem::rename(path.toStdU16String(), backup.toStdU16String(), move_error);
    if (move_error) {
        regex_history_file_left_alone = true;
        _log_line(error_prefix + error + left_alone + ", since it could not be moved to " +
                  QFileInfo(backup).fileName() + ": " +
                  QString::fromStdString(move_error.message()));
        return;
    }
    _log_line(error_prefix + error + "; its bytes are kept in " + QFileInfo(backup).fileName());
}

// Written through a temporary file renamed into place, so a failed write keeps the old file.
// The explicit flush matters: Qt 6.4's commit() ignores a write that fails in its own final
// flush (a full disk) and would rename the cut file into place.
void TextToSpeechApp::_save_regex_history() {
    if (regex_history_file_left_alone) {
        _log_line("Error saving regex history: the file that could not be loaded is left as it is");
        return;
    }
    const QString path = _regex_history_path();
    if (path != REGEX_HISTORY_FILE)
        QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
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
