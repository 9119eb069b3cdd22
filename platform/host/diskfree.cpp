// The free space of a drive as DOS function 36h says it, in three 16-bit
// fields: the host's figure as DOS shows a big disk, or a count set for the
// drive, exactly where three such fields can say it, else the largest count
// below that they can.
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/disk.h"
#include "platform/host/drive.h"
#include "platform/process.h"

using namespace hostpc;

namespace {

constexpr uint64_t F16 = 65535;

// n as a product of three 16-bit numbers, preferring the look of a DOS disk:
// 512-byte sectors and a power of two sectors to the cluster.
bool factor3(uint64_t n, uint64_t *clusters, uint64_t *spc, uint64_t *bps) {
    if (n == 0) {
        *clusters = 0, *spc = 64, *bps = 512;
        return true;
    }
    for (uint64_t s = 1; s <= 64; s *= 2)
        if (n % (512 * s) == 0 && n / (512 * s) <= F16) {
            *clusters = n / (512 * s), *spc = s, *bps = 512;
            return true;
        }
    // Any factor above 65535 rules n out.
    std::vector<std::pair<uint64_t, int>> primes;
    uint64_t m = n;
    for (uint64_t p = 2; p <= F16 && p * p <= m; p++) {
        if (m % p)
            continue;
        int k = 0;
        while (m % p == 0)
            m /= p, k++;
        primes.push_back({p, k});
    }
    if (m > F16)
        return false;
    if (m > 1)
        primes.push_back({m, 1});
    std::vector<uint64_t> divs{1};
    for (auto [p, k] : primes) {
        size_t have = divs.size();
        for (size_t i = 0; i < have; i++) {
            uint64_t d = divs[i];
            for (int j = 0; j < k && d * p <= F16; j++) {
                d *= p;
                divs.push_back(d);
            }
        }
    }
    std::sort(divs.begin(), divs.end());
    // The largest sector size below 64 KiB first, then the smallest cluster.
    for (size_t i = divs.size(); i-- > 0;) {
        uint64_t rest = n / divs[i];
        if (rest > F16 * F16)
            continue;
        for (uint64_t s : divs)
            if (rest % s == 0 && rest / s <= F16) {
                *clusters = rest / s, *spc = s, *bps = divs[i];
                return true;
            }
    }
    return false;
}

// The largest product of three 16-bit numbers up to n. Such products lie
// close together below 2^40 or so, where counting down finds the next one
// within a few steps; nearer the top of the range they thin out, and the
// best of a coarse grid of factors near 65535 stands in when counting down
// takes too long.
void nearestbelow(uint64_t n, uint64_t *clusters, uint64_t *spc, uint64_t *bps) {
    uint64_t best = 0;
    *clusters = 0, *spc = 64, *bps = 512;
    static const uint64_t powers[] = {512, 1024, 2048, 4096, 8192, 16384, 32768};
    std::vector<uint64_t> grid(std::begin(powers), std::end(powers));
    for (uint64_t v = F16; v > F16 - 64; v--)
        grid.push_back(v);
    for (uint64_t b : grid)
        for (uint64_t s : grid) {
            uint64_t c = std::min(F16, n / (b * s));
            if (c * s * b > best)
                best = c * s * b, *clusters = c, *spc = s, *bps = b;
        }
    for (int tries = 0; n > best && tries < 400; n--, tries++)
        if (factor3(n, clusters, spc, bps))
            return;
}

} // namespace

int pc_getdiskfree(int16_t number, pc_diskfree_t *df) {
    if (number == 0)
        number = pc->curdrive;
    const char *root = driveroot(number);
    if (!root || !df)
        return fail(root ? PC_EINVAL : PC_ENOENT);
    struct stat rootst;
    int rfd = rootfd(number, &rootst);
    int64_t set = drive(number).freebytes;
    if (set < 0) {
        // From the host, as DOS shows a big disk: at most 65535 clusters of
        // 64 sectors of 512 bytes.
        struct statvfs vs;
        uint64_t avail = 0, total = 0;
        if (rfd >= 0 && fstatvfs(rfd, &vs) == 0) {
            avail = (uint64_t)vs.f_bavail * vs.f_frsize / 32768;
            total = (uint64_t)vs.f_blocks * vs.f_frsize / 32768;
        }
        df->avail_clusters = (uint16_t)std::min(avail, F16);
        df->total_clusters = (uint16_t)std::max(std::min(total, F16), (uint64_t)df->avail_clusters);
        df->sectors_per_cluster = 64;
        df->bytes_per_sector = 512;
        return 0;
    }
    // A set count, exactly where it can be said in three 16-bit fields,
    // else the largest count below that can.
    uint64_t n = std::min<uint64_t>((uint64_t)set, F16 * F16 * F16);
    uint64_t c, s, b;
    nearestbelow(n, &c, &s, &b);
    df->avail_clusters = (uint16_t)c;
    df->total_clusters = (uint16_t)F16;
    df->sectors_per_cluster = (uint16_t)s;
    df->bytes_per_sector = (uint16_t)b;
    return 0;
}
