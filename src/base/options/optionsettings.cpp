#include "optionsettings.h"

#include "optionstree.h"

OptionSettings::OptionSettings(OptionsTree *options, const QStringList &keys, QObject *parent)
    : QObject(parent)
    , options_(options)
    , keys_(keys.cbegin(), keys.cend())
{
    if (options) {
        connect(options, &OptionsTree::optionChanged, this, [this](const QString &key) {
            if (keys_.contains(key))
                emit changed(key);
        });
    }
}

OptionsTree *OptionSettings::options() const
{
    return options_;
}

QVariant OptionSettings::value(const QString &key, const QVariant &fallback) const
{
    return options_ ? options_->getOption(key, fallback) : fallback;
}
