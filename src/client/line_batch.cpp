#include "client/line_batch.hpp"

namespace pellacor::client {

// The line does not fit in what is left of the batch: it starts the next.
bool LineBatch::add_beyond_room(std::initializer_list<std::string_view> line, std::size_t length) {
    if (!flush()) return false;
    // Too long for any batch: straight from its pieces, uncopied.
    if (length > kMaxBatchSize) return sink_.write({line.begin(), line.size()});
    append(line);
    return true;
}

bool LineBatch::flush() {
    if (size_ == 0) return true;
    const std::string_view batch(bytes_, size_);
    size_ = 0;
    return sink_.write({&batch, 1});
}

}  // namespace pellacor::client
