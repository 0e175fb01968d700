#pragma once
// A transport for the data-layer tests: records every request and replays queued answers
// (a body for status 200, or an HTTP error).
#include "data/RESTHttpTypes.h"
#include <QByteArray>
#include <QObject>
#include <QString>
#include <deque>
#include <ostream>
#include <rapidjson/document.h>
#include <vector>

class TRecordingTransport : public QObject, public IRESTConnection {
public:
    struct TRequest {
        QString Url;
        QByteArray Body;
    };
    std::vector<TRequest> Requests;

    void PushAnswer(const QByteArray& body) { FAnswers.push_back({200, QString(), body}); }
    void PushError(int status, const QString& statusText, const QByteArray& body)
    {
        FAnswers.push_back({status, statusText, body});
    }
    size_t PendingAnswers() const { return FAnswers.size(); }

    QByteArray Get(const QString& url) override { return Post(url, QByteArray()); }
    QByteArray Post(const QString& url, const QByteArray& request) override;

private:
    struct TAnswer {
        int Status;
        QString StatusText;
        QByteArray Body;
    };
    std::deque<TAnswer> FAnswers;
};

// Parses a recorded request (the tests read it as a tree).
rapidjson::Document ParseJson(const QByteArray& text);
// The keys of an object, in their order.
std::vector<std::string> KeysOf(const rapidjson::Value& object);

// Readable QString in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
