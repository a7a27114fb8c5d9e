#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSharedDataPointer>
#include <QtCore/QSize>
#include <QtCore/QStringList>

#include <optional>

class QDomDocument;
class QDomElement;

namespace XMPP {

// A data form (XEP-0004) with field media (XEP-0221) and result-set rows.
class XData {
public:
    enum Type { Form, Result, Submit, Cancel, Invalid };

    class Field {
    public:
        enum Type {
            Boolean,
            Fixed,
            Hidden,
            JidMulti,
            JidSingle,
            ListMulti,
            ListSingle,
            TextMulti,
            TextPrivate,
            TextSingle
        };

        struct Option {
            QString label;
            QString value;
        };
        typedef QList<Option> OptionList;

        struct MediaUri {
            QString type;
            QString uri;
            QHash<QString, QString> params;
        };

        class MediaElement : public QList<MediaUri> {
        public:
            void append(const QString &type, const QString &uri,
                const QHash<QString, QString> &params = QHash<QString, QString>());
            void setMediaSize(const QSize &size) { size_ = size; }
            QSize mediaSize() const { return size_; }
            // True when one of the media types matches one of the wildcard patterns.
            bool checkSupport(const QStringList &wildcards) const;

        private:
            QSize size_ { -1, -1 };
        };

        Field() = default;

        QString desc() const { return _desc; }
        void setDesc(const QString &desc) { _desc = desc; }
        QString label() const { return _label; }
        void setLabel(const QString &label) { _label = label; }
        QString var() const { return _var; }
        void setVar(const QString &var) { _var = var; }
        OptionList options() const { return _options; }
        void setOptions(const OptionList &options) { _options = options; }
        MediaElement mediaElement() const { return _mediaElement; }
        void setMediaElement(const MediaElement &media) { _mediaElement = media; }
        bool required() const { return _required; }
        void setRequired(bool required) { _required = required; }
        Type type() const { return _type; }
        void setType(Type type) { _type = type; }
        QStringList value() const { return _value; }
        void setValue(const QStringList &value) { _value = value; }

        bool isValid() const;

        // The short submit format leaves out what only a person filling in the form needs.
        void fromXml(const QDomElement &e);
        QDomElement toXml(QDomDocument *doc, bool submitFormat) const;

    private:
        QString _desc;
        QString _label;
        QString _var;
        OptionList _options;
        MediaElement _mediaElement;
        bool _required = false;
        Type _type = TextSingle;
        QStringList _value;
    };
    typedef QList<Field> FieldList;

    struct ReportField {
        ReportField() = default;
        ReportField(const QString &label, const QString &name)
            : label(label)
            , name(name)
        {
        }
        QString label;
        QString name;
    };
    typedef QMap<QString, QString> ReportItem;

    XData(Type type = Form);
    XData(const XData &other);
    XData &operator=(const XData &other);
    ~XData();

    QString title() const;
    void setTitle(const QString &title);
    QString instructions() const;
    void setInstructions(const QString &instructions);
    Type type() const;
    void setType(Type type);
    QString registrationFormType() const;
    void setRegistrationFormType(const QString &formType);

    FieldList fields() const;
    void setFields(const FieldList &fields);
    const QList<ReportField> &report() const;
    const QList<ReportItem> &reportItems() const;

    std::optional<Field> findField(const QString &name) const;
    Field getField(const QString &name) const;

    bool isValid() const;

    void fromXml(const QDomElement &e);
    QDomElement toXml(QDomDocument *doc, bool submitFormat) const;

private:
    class Private;
    QSharedDataPointer<Private> d;
};

} // namespace XMPP
