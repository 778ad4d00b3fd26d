#pragma once

#include <QString>

// Checks that a text is one mailbox that can go into an SMTP command as it
// is: local part "@" domain, printable ASCII, no blank, no line break, no
// second address (no ',' or ';'), no brackets, quotes or comments. Blanks and
// tabs at either end are not part of the address (see mailboxOf).
//
// Returns an empty text when it is one, else why not, in a few words.
QString mailboxProblem(const QString& text);

// The text without blanks and tabs at either end (line breaks are kept so
// that mailboxProblem sees them).
QString mailboxOf(const QString& text);
