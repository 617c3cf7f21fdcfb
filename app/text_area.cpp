#include "app/text_to_speech_app.h"

#include <QPlainTextEdit>

// The display's only writer: the whole content is replaced, never appended to.
void TextToSpeechApp::_update_text_area(const QString &text) {
    text_area->setReadOnly(false);
    text_area->clear();
    text_area->insertPlainText(text);
    text_area->setReadOnly(true);
}
