#include "services/ServiceAdmin.h"

#include <charconv>
#include <future>

#include "engine/Debug.h"
#include "services/Database.h"
#include "services/ServiceProtocol.h"
#include "services/ServiceServer.h"
#include "services/SessionStore.h"
#include "services/SettingsStore.h"

namespace qv::services {

using nlohmann::json;

namespace {

json answer(Status s) { return {{"status", toString(s)}}; }
json refused(Status s, const std::string& why) { return {{"status", toString(s)}, {"error", why}}; }

// Store work from the admin thread, waited for: a write answers StorageError unless it committed.
json wait(StorageThreads& storage, bool write, std::function<json(ServiceCore&)> job) {
    auto out = std::make_shared<json>();
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    if (write) {
        storage.write([job, out](ServiceCore& core) { *out = job(core); },
                      [out, done](bool committed) {
                          if (!committed) *out = answer(Status::StorageError);
                          done->set_value();
                      });
    } else {
        storage.read([job, out, done](ServiceCore& core) {
            *out = job(core);
            done->set_value();
        });
    }
    finished.wait();
    return *out;
}

std::optional<int64_t> number(const std::string& s) {
    int64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// The sessions of the accounts `ids` end in the store; their token hashes go to `hashes`.
Status endSessions(ServiceCore& core, const std::vector<std::string>& ids, std::vector<std::string>& hashes) {
    for (const auto& id : ids)
        if (Status st = core.sessions().endAll(id, &hashes); st != Status::Ok && st != Status::NotFound) return st;
    return Status::Ok;
}

json nodes(ServiceServer& server) {
    const std::string state = server.draining() ? "draining" : "serving";
    ClusterLink* cluster = server.cluster();
    if (!cluster) return {{"status", "Ok"}, {"nodes", json::array({{{"node", ""}, {"self", true}, {"state", state}, {"connections", server.connections()}}})}};
    const std::string self = cluster->nodeKey();
    return wait(server.storage(), false, [self, state, connections = server.connections()](ServiceCore& core) -> json {
        // Every node writes its row each second (ClusterNode); who is signed in where is cluster_presence.
        Statement q = core.database().prepare(
            "SELECT n.node_key, CAST(EXTRACT(EPOCH FROM now() - n.seen) * 1000 AS BIGINT), "
            "(SELECT COUNT(*) FROM cluster_presence p WHERE p.node_key = n.node_key) FROM cluster_nodes n ORDER BY n.node_key");
        json list = json::array();
        for (;;) {
            const auto st = q.step();
            if (st == Statement::Step::Error) return answer(Status::StorageError);
            if (st == Statement::Step::Done) break;
            json n = {{"node", q.getText(0)}, {"seenMsAgo", q.getInt(1)}, {"players", q.getInt(2)}};
            if (n["node"] == self) n.update({{"self", true}, {"state", state}, {"connections", connections}});
            list.push_back(std::move(n));
        }
        return {{"status", "Ok"}, {"nodes", std::move(list)}};
    });
}

}  // namespace

json adminCommand(ServiceServer& server, const json& request) {
    const std::string command = request.value("command", "");
    std::vector<std::string> args;
    if (auto it = request.find("args"); it != request.end() && it->is_array())
        for (const auto& a : *it)
            if (a.is_string()) args.push_back(a.get<std::string>());
    const auto wants = [&](size_t n) { return args.size() == n; };
    StorageThreads& storage = server.storage();

    if (command == "settings" && wants(0))
        return wait(storage, false, [](ServiceCore& core) -> json {
            auto all = core.settings().list();
            if (!all.ok()) return answer(all.status);
            json out = answer(Status::Ok);
            out["settings"] = json::object();
            for (const auto& [k, v] : all.value) out["settings"][k] = v;
            return out;
        });
    if (command == "get" && wants(1))
        return wait(storage, false, [key = args[0]](ServiceCore& core) -> json {
            auto v = core.settings().get(key);
            json out = answer(v.status);
            if (v.ok()) out["value"] = v.value;
            return out;
        });
    if (command == "set" && wants(2)) {
        const auto value = number(args[1]);
        if (!value) return refused(Status::Invalid, "a setting is a whole number");
        json out = wait(storage, true, [key = args[0], v = *value](ServiceCore& core) { return answer(core.settings().set(key, v)); });
        if (out["status"] == "Ok") Debug::log("qorvex-services: admin: setting " + args[0] + " = " + args[1]);
        return out;
    }
    if ((command == "ban" || command == "unban") && wants(1)) {
        if (!SettingsStore::banForm(args[0])) return refused(Status::Invalid, "not a player name");
        if (command == "unban") {
            json out = wait(storage, true, [name = args[0]](ServiceCore& core) { return answer(core.settings().unban(name)); });
            if (out["status"] == "Ok") Debug::log("qorvex-services: admin: name unbanned: " + args[0]);
            return out;
        }
        auto hashes = std::make_shared<std::vector<std::string>>();
        json out = wait(storage, true, [name = args[0], hashes](ServiceCore& core) -> json {
            if (Status st = core.settings().ban(name, core.options().clock()); st != Status::Ok) return answer(st);
            // The accounts of that name, as bans compare names.
            const auto form = SettingsStore::banForm(name);
            std::vector<std::string> ids;
            Statement q = core.database().prepare("SELECT public_id, name FROM accounts");
            for (auto st = q.step(); st != Statement::Step::Done; st = q.step()) {
                if (st == Statement::Step::Error) return answer(Status::StorageError);
                if (SettingsStore::banForm(q.getText(1)) == form) ids.push_back(q.getText(0));
            }
            if (Status st = endSessions(core, ids, *hashes); st != Status::Ok) return answer(st);
            json a = answer(Status::Ok);
            a["accounts"] = ids;
            return a;
        });
        if (out["status"] != "Ok") return out;
        out["sessions"] = hashes->size();
        server.protocol().endSessions(*hashes);
        Debug::log("qorvex-services: admin: name banned: " + args[0] + " (" + std::to_string(out["accounts"].size()) +
                   " account(s), " + std::to_string(hashes->size()) + " session(s) ended)");
        return out;
    }
    if (command == "bans" && wants(0))
        return wait(storage, false, [](ServiceCore& core) -> json {
            auto all = core.settings().bans();
            json out = answer(all.status);
            if (all.ok()) out["bans"] = all.value;
            return out;
        });
    if (command == "revoke" && wants(1)) {
        auto hashes = std::make_shared<std::vector<std::string>>();
        json out = wait(storage, true, [id = args[0], hashes](ServiceCore& core) -> json {
            if (!core.accounts().rowId(id)) return refused(Status::NotFound, "no such account");
            return answer(endSessions(core, {id}, *hashes));
        });
        if (out["status"] != "Ok") return out;
        out["sessions"] = hashes->size();
        server.protocol().endSessions(*hashes);
        Debug::log("qorvex-services: admin: sessions of account " + args[0] + " ended (" + std::to_string(hashes->size()) + ")");
        return out;
    }
    if (command == "nodes" && wants(0)) return nodes(server);
    if (command == "drain" && wants(0)) {
        server.drain();
        return {{"status", "Ok"}, {"state", "draining"}};
    }
    return {{"status", "Unknown"}, {"error", "commands: settings, get KEY, set KEY VALUE, ban NAME, unban NAME, bans, revoke ACCOUNT, nodes, drain"}};
}

}  // namespace qv::services
