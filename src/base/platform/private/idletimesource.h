#pragma once

#include <QtCore/QString>

#include <memory>

// Tells how long the user has not touched keyboard or mouse.
class IdleTimeSource {
public:
    virtual ~IdleTimeSource() = default;

    // Milliseconds since the last input, or -1 when the query failed.
    virtual qint64 idleMilliseconds() = 0;

    // The desktop's source, shared while anyone holds it; null where the desktop has none.
    static std::shared_ptr<IdleTimeSource> system();
};

// Asks the X server's screen-saver extension over its own xcb connection.
class X11IdleTimeSource : public IdleTimeSource {
public:
    // Connects to the given display (empty: $DISPLAY); check isValid() afterwards.
    explicit X11IdleTimeSource(const QString &displayName = QString());
    ~X11IdleTimeSource() override;

    bool isValid() const;
    qint64 idleMilliseconds() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
