#pragma once

#include <QtCore/QString>

class QDomElement;

// The text of an XHTML body with its line-break elements as line breaks.
QString linesOf(const QDomElement &element);
