/*
 * Implements the recording transport and JSON helpers for the data-layer tests: Post logs a
 * request and then replays the oldest queued answer, and ParseJson and KeysOf let tests inspect
 * the recorded bodies.
 */
#include "wire_transport_support.h"

#include <stdexcept>

QByteArray TRecordingTransport::Post(const QString& url, const QByteArray& request)
{
    // The request is recorded before any answer is checked, so a call that throws still appears in
    // Requests.
    Requests.push_back({url, request});
    if (FAnswers.empty())
        throw std::runtime_error("test transport: no answer queued for " + url.toStdString());
    const TAnswer a = FAnswers.front();
    FAnswers.pop_front();
    if (a.Status != 200)
        throw EHTTResponseError(a.Status, a.StatusText, QString::fromUtf8(a.Body));
    return a.Body;
}

rapidjson::Document ParseJson(const QByteArray& text)
{
    rapidjson::Document d;
    d.Parse(text.constData(), size_t(text.size()));
    if (d.HasParseError())
        throw std::runtime_error("request is not JSON: " + text.toStdString());
    return d;
}

std::vector<std::string> KeysOf(const rapidjson::Value& object)
{
    std::vector<std::string> keys;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
        keys.emplace_back(it->name.GetString(), it->name.GetStringLength());
    return keys;
}
