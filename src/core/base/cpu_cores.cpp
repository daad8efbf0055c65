#include "core/base/cpu_cores.h"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace talvenor {

namespace {

bool readNumber(const std::string& path, long& value) {
  std::ifstream in(path);
  return static_cast<bool>(in >> value);
}

}  // namespace

int countPhysicalCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
  }
  std::set<std::pair<long, long>> cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    const std::string topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    long package = 0;
    long core = 0;
    if (!readNumber(topology + "physical_package_id", package) || !readNumber(topology + "core_id", core)) {
      return CPU_COUNT(&allowed);
    }
    cores.emplace(package, core);
  }
  return cores.empty() ? 1 : static_cast<int>(cores.size());
}

int physicalCoreCount() {
  static const int count = countPhysicalCores();
  return count;
}

// ---- Cores that other work keeps busy ----

CpuTimesTable parseCpuTimes(std::string_view procStat) {
  CpuTimesTable table;
  std::istringstream in{std::string(procStat)};
  std::string line;
  while (std::getline(in, line)) {
    // "cpu " is the sum of all; only the numbered lines count.
    if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream fields(line.substr(3));
    int cpu = 0;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    if (!(fields >> cpu >> user >> nice >> system >> idle)) continue;
    fields >> iowait >> irq >> softirq >> steal;  // absent on old kernels
    const unsigned long long busy = user + system + irq + softirq + steal;
    table[cpu] = CpuTimes{busy, busy + nice + idle + iowait};
  }
  return table;
}

CoreMap allowedCoreMap() {
  CoreMap map;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return map;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    const std::string topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    long package = 0;
    long core = cpu;  // without a published topology every CPU is a core
    if (readNumber(topology + "physical_package_id", package)) readNumber(topology + "core_id", core);
    map[cpu] = {package, core};
  }
  return map;
}

int idleCores(const CpuTimesTable& before, const CpuTimesTable& after, const CoreMap& cores) {
  std::set<std::pair<long, long>> all, taken;
  for (const auto& [cpu, core] : cores) {
    all.insert(core);
    const auto b = before.find(cpu);
    const auto a = after.find(cpu);
    if (b == before.end() || a == after.end() || a->second.total <= b->second.total) continue;
    const unsigned long long total = a->second.total - b->second.total;
    const unsigned long long busy = a->second.busy >= b->second.busy ? a->second.busy - b->second.busy : 0;
    if (2 * busy > total) taken.insert(core);
  }
  return static_cast<int>(all.size() - taken.size());
}

namespace {
CpuTimesTable readCpuTimes() {
  std::ifstream in("/proc/stat");
  std::stringstream text;
  text << in.rdbuf();
  return parseCpuTimes(text.str());
}
}  // namespace

CoreLoadSample CoreLoadSample::take() {
  CoreLoadSample sample;
  sample.times_ = readCpuTimes();
  sample.at_ = std::chrono::steady_clock::now();
  return sample;
}

int CoreLoadSample::idleCoresSince(std::chrono::milliseconds window, int limit) const {
  limit = std::max(1, limit);
  // Without /proc/stat nothing is known: every core is taken as free.
  if (times_.empty()) return limit;
  std::this_thread::sleep_until(at_ + window);
  static const CoreMap cores = allowedCoreMap();
  return std::clamp(idleCores(times_, readCpuTimes(), cores), 1, limit);
}

int threadsForJob(int limit) { return CoreLoadSample::take().idleCoresSince(kJobWindow, limit); }

}  // namespace talvenor
