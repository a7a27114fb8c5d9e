#pragma once

#include <QtCore/QString>

#include <functional>

// Content that the find bar can search without being a QTextEdit, such as a web page.
class TextSearchable {
public:
    virtual ~TextSearchable();
    virtual void findText(const QString &text, bool backward, bool caseSensitive, std::function<void(bool found)> done)
        = 0;
};

inline TextSearchable::~TextSearchable() = default;
