// RXQUEUE(command [,argument]) over the queue operations of queues.h.
//
// The command is any leading part of one of the names below, in any case,
// tried in table order, so "P" is Push and "Pul" is Pull. A command that
// matches no name gives the empty string, as does any operation that fails;
// Delete, Push and Queue give their result code instead. Names and lines are
// returned whole.
#include "engine/builtins/bif_queue.h"

#include <string>
#include <string_view>

#include "engine/api/queues.h"

namespace {

enum QueueCommand { CMD_CREATE, CMD_SET, CMD_GET, CMD_DELETE, CMD_PUSH, CMD_QUEUE, CMD_PULL, CMD_NONE };

constexpr std::string_view kCommandNames[] = {"CREATE", "SET", "GET", "DELETE", "PUSH", "QUEUE", "PULL"};

QueueCommand match_command(std::string_view text) {
    for (int i = 0; i < CMD_NONE; ++i) {
        std::string_view name = kCommandNames[i];
        if (text.size() > name.size()) continue;
        bool same = true;
        for (size_t k = 0; k < text.size() && same; ++k) {
            char c = text[k];
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            same = c == name[k];
        }
        if (same) return QueueCommand(i);
    }
    return CMD_NONE;
}

}  // namespace

void bif_rxqueue(BifCall& call) {
    std::string_view argument = call.arg[2].view();
    QueueCommand command = match_command(call.arg[1].view());
    std::string text;
    switch (command) {
    case CMD_CREATE:
        if (queue_create(argument, &text) != QUEUE_OK) text.clear();
        break;
    case CMD_SET:
        if (queue_set(argument, &text) != QUEUE_OK) text.clear();
        break;
    case CMD_GET:
        text = queue_get();
        break;
    case CMD_DELETE:
        bif_result_int(call, queue_delete(argument));
        return;
    case CMD_PUSH:
    case CMD_QUEUE:
        bif_result_int(call, queue_add(argument, command == CMD_PUSH));
        return;
    case CMD_PULL:
        if (queue_pull(&text) != QUEUE_OK) text.clear();
        break;
    case CMD_NONE:
        break;
    }
    bif_result_view(call, text);
}
