/*
 * Turns the outcome of replacing a file's contents into a plain return or an exception, so a
 * normal return means Done.
 */
#include "TRichEditStrings.h"

#include "Exceptions.h"
#include "Files.h"

void SaveViewText(const std::string& fileName, const std::string& bytes,
                  const std::function<void()>& beforeWritingInPlace) {
    // Without a default, compilers can warn about a Replacement value that has no case; such a
    // value would return like Done.
    switch (files::ReplaceContents(fileName, bytes, beforeWritingInPlace)) {
        case files::Replacement::Done:
            return;
        case files::Replacement::CannotCreate:
            throw EFCreateError(FormatMessage("Cannot create file %s", fileName));
        case files::Replacement::CannotWrite:
            throw EOutOfResources("Failed to Save Stream");
    }
}
