#include "app/text_to_speech_app.h"

// Compiled into each executable with the address its build was configured for.
const char *const TextToSpeechApp::UPDATE_CHECK_URL = TALMIRA_UPDATE_CHECK_URL;
