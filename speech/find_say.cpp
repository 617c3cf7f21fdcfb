#include "app/text_to_speech_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

// An installed Talmira keeps its own say beside it, out of the PATH, where it shadows no other
// say and no other say shadows it; without one (the build tree, macOS) the PATH decides.
QString TextToSpeechApp::_find_say(const QString &program) {
#ifdef TALMIRA_PRIVATE_DIR
    const QString private_dir =
        QDir(QCoreApplication::applicationDirPath()).filePath(TALMIRA_PRIVATE_DIR);
    const QString own = QStandardPaths::findExecutable(program, {private_dir});
    if (!own.isEmpty())
        return own;
#endif
    return QStandardPaths::findExecutable(program);
}
