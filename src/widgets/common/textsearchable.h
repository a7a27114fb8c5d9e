#pragma once

#include <QtCore/QString>

#include <functional>

// A widget whose text the find bar can search without being a text edit: the search
// runs asynchronously and reports whether the text occurs.
class TextSearchable {
public:
    virtual ~TextSearchable();
    virtual void findText(const QString &text, bool backward, bool caseSensitive, std::function<void(bool found)> done)
        = 0;
};
