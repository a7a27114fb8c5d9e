#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

// The controller's receiver of requests from the widgets: the links that the link menus
// report and the sounds that icons ask for.
class KivConObject : public QObject {
    Q_OBJECT

public:
    using Player = std::function<void(const QString &file)>;

    explicit KivConObject(QObject *parent = nullptr);
    // The sound folder goes with the object, and whatever was unpacked into it.
    ~KivConObject() override;

    // Sounds of archived iconsets are unpacked into folder (made when missing), and what
    // icons ask to be played goes to player.
    void setUpSounds(const QString &folder, const Player &player);

public slots:
    void openURL(const QString &link);
    void playSound(const QString &file);

private:
    QString soundFolder_;
    Player player_;
};
