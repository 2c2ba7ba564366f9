#pragma once
#include <nlohmann/json.hpp>

namespace qv::services {

class ServiceServer;

// The operators' commands on a running node (its AdminServer port; docs/deployment.md, "Admin
// commands"): {"command": NAME, "args": [words]} answered {"status": …, what the command shows}.
//   settings | get KEY | set KEY VALUE       the remote settings (getInt)
//   ban NAME | unban NAME | bans             banned player names: a banned name is refused at sign-up
//                                            and sign-in, and its accounts' sessions end at once
//   revoke ACCOUNT                           ends every session of an account, wherever it is used
//   nodes                                    this node, or every node of the cluster, with its state
//   drain                                    drains this node (as SIGUSR1)
// Runs on the admin port's thread and waits there for the store.
nlohmann::json adminCommand(ServiceServer& server, const nlohmann::json& request);

}  // namespace qv::services
