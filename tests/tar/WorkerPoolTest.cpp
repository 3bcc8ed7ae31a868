#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <vector>

#include "platform/tar/WorkerPool.h"

using kelvane::tar::WorkerPool;

// An error escaping posted work reaches the thread that waits for that work, and only that one;
// the workers go on serving instead of ending the process.
TEST(WorkerPool, AnErrorOfPostedWorkIsCarriedToItsFuture) {
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        WorkerPool pool(threads);
        std::vector<int> ran(8, 0);
        std::vector<std::future<void>> finished;
        for (int i = 0; i < 8; ++i) {
            finished.push_back(pool.Post([&ran, i] {
                ran[static_cast<std::size_t>(i)] = 1;
                if (i % 3 == 1) throw std::runtime_error("work " + std::to_string(i));
            }));
        }
        for (int i = 0; i < 8; ++i) {
            if (i % 3 == 1) {
                try {
                    finished[static_cast<std::size_t>(i)].get();
                    ADD_FAILURE() << "no error for work " << i;
                } catch (const std::runtime_error& e) {
                    EXPECT_EQ(std::string(e.what()), "work " + std::to_string(i));
                }
            } else {
                EXPECT_NO_THROW(finished[static_cast<std::size_t>(i)].get()) << i;
            }
        }
        EXPECT_EQ(ran, std::vector<int>(8, 1));
        // What is posted after the errors runs as well.
        EXPECT_NO_THROW(pool.Post([] {}).get());
    }
}
