// Test servers. The security database is made once per process from the
// platform's security.sql with SYSDBA's test password, then copied for each
// server, since making it costs a few isql runs.
#include "TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "Exception.h"
#include "FirebirdEnv.h"
#include "TestDatabase.h"

namespace quz::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSecuritySql = "/usr/share/firebird/3.0/security.sql";

// A port nobody listens on now. Another process may still take it before the
// server binds; Start() retries with a new port when the server fails.
int FindFreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw Exception("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw Exception("Cannot find a free loopback port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

bool IsFree(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return free;
}

// True when process pid holds the socket listening on 127.0.0.1:port. Other
// test processes start servers too; a port taken between our check and the
// server's bind must not be mistaken for our server coming up.
bool ListensOn(pid_t pid, int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // heading
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::string inode;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, node;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> node;
    if (local == wanted && state == "0A") {
      inode = node;
      break;
    }
  }
  if (inode.empty()) return false;
  const std::string target = "socket:[" + inode + "]";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code ignored;
    if (fs::read_symlink(entry.path(), ignored).string() == target) return true;
  }
  return false;
}

// The security database with SYSDBA and the test password, made once.
const std::string& SecurityTemplate() {
  static std::once_flag once;
  static std::string path;
  static std::string error;
  std::call_once(once, [] {
    try {
      const FirebirdHome& home = PrepareFirebirdEnvironment();
      const std::string folder = home.Folder + "/security";
      const std::string file = folder + "/security3.fdb";
      // User management writes into the security database of the attachment,
      // so the root used to make it names the file itself.
      WriteConfigRoot(folder + "/root", "SecurityDatabase = " + file + "\n");
      const std::string lock = folder + "/lock";
      fs::create_directories(lock);
      const EnvOverrides env{{"FIREBIRD", folder + "/root"}, {"FIREBIRD_LOCK", lock}};
      auto run = [&env](const std::vector<std::string>& argv) {
        const ProcessResult result = RunProcess(argv, env);
        if (result.ExitCode != 0 || result.Output.find("Statement failed") != std::string::npos) {
          throw Exception("Making the test security database failed:\n" + result.Output);
        }
      };
      const std::string create = folder + "/create.sql";
      WriteTextFile(create, "CREATE DATABASE " + SqlQuote(file) + ";\n");
      run({IsqlProgram(), "-q", "-b", "-m", "-u", kSysdbaUser, "-i", create});
      run({IsqlProgram(), "-q", "-b", "-m", "-u", kSysdbaUser, "-i", kSecuritySql, file});
      const std::string user = folder + "/user.sql";
      WriteTextFile(user, "CREATE OR ALTER USER " + std::string(kSysdbaUser) + " PASSWORD " +
                              SqlQuote(SysdbaPassword()) + " USING PLUGIN Srp;\nCOMMIT;\n");
      run({IsqlProgram(), "-q", "-b", "-m", "-u", kSysdbaUser, "-i", user, file});
      fs::remove(user);
      path = file;
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  if (!error.empty()) throw Exception(error);
  return path;
}

}  // namespace

TestServer::TestServer() : dir_("quz-server") {}

TestServer::~TestServer() {
  try {
    Stop();
  } catch (...) {
  }
}

std::string TestServer::User() { return kSysdbaUser; }
std::string TestServer::Password() { return SysdbaPassword(); }

std::string TestServer::DataFolder() const { return dir_.File("data"); }

std::string TestServer::CreateDatabase(std::string_view file_name, const DatabaseOptions& options) {
  fs::create_directories(DataFolder());
  const std::string path = DataFolder() + "/" + std::string(file_name);
  CreateDatabaseFile(path, options);
  return path;
}

void TestServer::AddUser(const std::string& name, const std::string& password) {
  if (!Running()) throw Exception("AddUser: the test server is not running");
  // User management needs an attachment; any database of the server will do.
  const std::string admin = DataFolder() + "/users.fdb";
  if (!fs::exists(admin)) CreateDatabase("users.fdb");
  RunScript(ConnectionString(admin),
            "CREATE OR ALTER USER " + name + " PASSWORD " + SqlQuote(password) +
                " USING PLUGIN Srp;\nCOMMIT;\n",
            IsqlOptions().WithLogin(User(), Password()));
}

std::string TestServer::Output() const {
  std::error_code error;
  if (!fs::exists(dir_.File("server.out"), error)) return {};
  return ReadTextFile(dir_.File("server.out"));
}

std::string TestServer::ConnectionString(const std::string& database_path) const {
  return "127.0.0.1/" + std::to_string(port_) + ":" + database_path;
}

void TestServer::Start() {
  if (Running()) return;
  const std::string& security = SecurityTemplate();
  const std::string root = dir_.File("root");
  const std::string lock = dir_.File("lock");
  const std::string temp = dir_.File("tmp");
  const std::string database = dir_.File("security3.fdb");
  fs::create_directories(lock);
  fs::create_directories(temp);
  fs::create_directories(DataFolder());
  // A restart keeps the users added to the server's own copy.
  if (!fs::exists(database)) fs::copy_file(security, database);

  std::string last_output;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A restarted server takes its old port back when it can, so connection
    // strings made before a Kill() or Stop() reach it again.
    const int port = attempt == 0 && port_ != 0 && IsFree(port_) ? port_ : FindFreePort();
    WriteConfigRoot(root, "RemoteServicePort = " + std::to_string(port) +
                              "\n"
                              "RemoteBindAddress = 127.0.0.1\n"
                              "SecurityDatabase = " +
                              database +
                              "\n"
                              "ServerMode = Super\n"
                              "AuthServer = Srp\n");
    const EnvOverrides env{{"FIREBIRD", root}, {"FIREBIRD_LOCK", lock}, {"FIREBIRD_TMP", temp}};
    const pid_t pid = SpawnProcess({ServerProgram()}, env, dir_.File("server.out"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (WaitForExit(pid, 0)) {
        ended = true;
        break;
      }
      if (ListensOn(pid, port)) {
        pid_ = pid;
        port_ = port;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      WaitForExit(pid, 5000);
    }
    last_output = Output();
  }
  throw Exception("The test server did not come up:\n" + last_output);
}

void TestServer::Stop() {
  if (!Running()) return;
  // Two faults of the Firebird 3 server shape this: a SIGTERM that arrives
  // while it is still setting up its shutdown handling is lost (a stop right
  // after start hung in one run of four), and after remote attachments its
  // shutdown sometimes deadlocks for good (threads parked on futexes, the
  // signal caught, seen in one run of six). So the signal is repeated for a
  // moment, and a server that has not ended after two seconds is killed; the
  // engine's careful writes keep its database files consistent either way.
  bool ended = false;
  for (int attempt = 0; attempt < 4 && !ended; ++attempt) {
    kill(pid_, SIGTERM);
    ended = WaitForExit(pid_, 500);
  }
  if (!ended) {
    kill(pid_, SIGKILL);
    WaitForExit(pid_, 5000);
  }
  pid_ = 0;
}

void TestServer::Kill() {
  if (!Running()) return;
  kill(pid_, SIGKILL);
  WaitForExit(pid_, 5000);
  pid_ = 0;
}

}  // namespace quz::test
