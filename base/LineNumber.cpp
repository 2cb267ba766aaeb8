/*
 * Raises the error for LineNumberOf when a size passes kMostLines.
 */
#include "LineNumber.h"

#include "Exceptions.h"

void RaiseTooManyLines() {
    throw EStringListError(FormatMessage("Too many lines: a list holds at most %d", kMostLines));
}
