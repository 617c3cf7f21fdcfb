#pragma once

#include <QtGlobal>

// What the update check allows, shared by Talmira and its fetcher, which must agree: Talmira stops
// waiting when the time-out has passed since its start-up began, a moment before the fetcher's own
// deadline, counted from the fetcher's start, ends a fetch whose Talmira is gone.
constexpr int UPDATE_CHECK_TIMEOUT_MS = 5000;
// An update document is a few dozen bytes; a body above this is not one.
constexpr qsizetype UPDATE_DOCUMENT_LIMIT = 64 * 1024;
