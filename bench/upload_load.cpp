// Upload load generator for benchmarks: N threads, each sending chunked POSTs over one keep-alive
// connection for D seconds, fed from one reused buffer (no pipe in the way). Prints the payload
// bytes sent and the elapsed time, so the caller can compare servers with the same client.
//
//   tarvik-bench-upload URL THREADS SECONDS

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Worker {
    Clock::time_point deadline;
    long long sent = 0;
    long long perRequestLeft = 0;
    bool failed = false;
};

const std::vector<char>& payload() {
    static const std::vector<char> bytes(1024 * 1024, 'u');
    return bytes;
}

size_t feed(char* buffer, size_t size, size_t count, void* user) {
    auto* worker = static_cast<Worker*>(user);
    if (Clock::now() >= worker->deadline || worker->perRequestLeft <= 0) {
        return 0;  // ends this request's body cleanly
    }
    const size_t n =
        std::min({size * count, payload().size(), static_cast<size_t>(worker->perRequestLeft)});
    std::memcpy(buffer, payload().data(), n);
    worker->sent += static_cast<long long>(n);
    worker->perRequestLeft -= static_cast<long long>(n);
    return n;
}

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

void run(const char* url, Worker& worker) {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, feed);
    curl_easy_setopt(curl, CURLOPT_READDATA, &worker);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 1024L * 1024L);
    while (Clock::now() < worker.deadline) {
        worker.perRequestLeft = 256LL * 1024 * 1024;
        if (curl_easy_perform(curl) != CURLE_OK) {
            worker.failed = true;
            break;
        }
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) {
            worker.failed = true;
            break;
        }
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s URL THREADS SECONDS\n", argv[0]);
        return 2;
    }
    const char* url = argv[1];
    const int threads = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    const auto start = Clock::now();
    std::vector<Worker> workers(static_cast<size_t>(threads));
    for (auto& w : workers) {
        w.deadline = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(seconds));
    }
    std::vector<std::thread> pool;
    for (auto& w : workers) {
        pool.emplace_back([&w, url] { run(url, w); });
    }
    for (auto& t : pool) {
        t.join();
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    long long total = 0;
    bool failed = false;
    for (const auto& w : workers) {
        total += w.sent;
        failed = failed || w.failed;
    }
    std::printf("BYTES %lld SECONDS %.3f%s\n", total, elapsed, failed ? " FAILED" : "");
    curl_global_cleanup();
    return failed ? 1 : 0;
}
