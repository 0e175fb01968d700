#pragma once
// Synchronous messages between parts of the program that do not know each other:
// a sender hands a message to the manager, which calls every subscriber of the
// message's class at once, in the order they subscribed, then frees the message.
#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

class TMessageBase {
public:
    virtual ~TMessageBase() = default;
};

// A message carrying one value.
template <class T>
class TMessage : public TMessageBase {
public:
    explicit TMessage(T value) : FValue(std::move(value)) {}
    const T& Value() const { return FValue; }

private:
    T FValue;
};

class TMessageManager {
public:
    using TListener = std::function<void(const void* sender, const TMessageBase& message)>;

    // The process's manager.
    static TMessageManager& DefaultManager();

    // The id to unsubscribe with. A listener is called only for messages whose
    // class is exactly MessageClass.
    int SubscribeToMessage(std::type_index messageClass, TListener listener);
    template <class M>
    int SubscribeToMessage(std::function<void(const void* sender, const M& message)> listener)
    {
        return SubscribeToMessage(std::type_index(typeid(M)),
                                  [listener = std::move(listener)](const void* sender, const TMessageBase& m) {
                                      listener(sender, static_cast<const M&>(m));
                                  });
    }
    // Safe during a delivery: a listener removed there is not called any more.
    void Unsubscribe(int id);
    // Delivers Message to the subscribers of its class, synchronously, then frees it.
    void SendMessage(const void* sender, std::unique_ptr<TMessageBase> message);
    int SubscriberCount() const;

private:
    struct Subscription {
        int id;
        std::type_index type;
        std::shared_ptr<TListener> listener;
    };
    std::vector<Subscription> FSubscriptions;
    int FNextId = 1;
};
