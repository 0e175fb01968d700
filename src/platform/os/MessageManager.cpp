/*
 * Keeps each subscription as an id, an exact message type and a shared listener. A message is
 * delivered by calling, in subscription order, every listener whose type equals the message's
 * runtime type. Listeners are held by shared pointer, so the list copied for a delivery keeps each
 * callable alive even if it is unsubscribed meanwhile.
 */
#include "platform/os/MessageManager.h"

#include <algorithm>

TMessageManager& TMessageManager::DefaultManager()
{
    static TMessageManager manager;
    return manager;
}

int TMessageManager::SubscribeToMessage(std::type_index messageClass, TListener listener)
{
    const int id = FNextId++;
    // Ids come from a counter that only grows, so an id is not reused within the manager.
    FSubscriptions.push_back({id, messageClass, std::make_shared<TListener>(std::move(listener))});
    return id;
}

void TMessageManager::Unsubscribe(int id)
{
    FSubscriptions.erase(std::remove_if(FSubscriptions.begin(), FSubscriptions.end(),
                                        [id](const Subscription& s) { return s.id == id; }),
                         FSubscriptions.end());
}

void TMessageManager::SendMessage(const void* sender, std::unique_ptr<TMessageBase> message)
{
    if (!message)
        return;
    // typeid of the dereferenced message gives its dynamic class, so a message of a subclass does
    // not reach listeners of its base class.
    const std::type_index type(typeid(*message));
    // A copy: listeners may subscribe or unsubscribe while the message travels.
    std::vector<std::pair<int, std::shared_ptr<TListener>>> targets;
    for (const Subscription& s : FSubscriptions)
        if (s.type == type)
            targets.emplace_back(s.id, s.listener);
    for (const auto& [id, listener] : targets) {
        // Checked again before each call, so a listener unsubscribed by an earlier one is skipped.
        // A listener subscribed during the delivery is not in targets and first hears the next
        // message.
        const bool stillSubscribed = std::any_of(FSubscriptions.begin(), FSubscriptions.end(),
                                                 [id = id](const Subscription& s) { return s.id == id; });
        if (stillSubscribed)
            (*listener)(sender, *message);
    }
}

int TMessageManager::SubscriberCount() const
{
    return int(FSubscriptions.size());
}
