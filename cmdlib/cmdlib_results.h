// The result holder of an information command and its getters: iterators
// and counts over the raw buffers the device read and the records it
// decoded. The data belongs to the command and dies with it.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

template <class T>
class QorDexResults {
 public:
  using BufferIterator = std::vector<std::shared_ptr<DezozuDevlib::QorBuffer>>::iterator;
  using ItemIterator = typename std::vector<T>::iterator;

  BufferIterator bufferBegin() { return m_data.buffers.begin(); }
  BufferIterator bufferEnd() { return m_data.buffers.end(); }
  size_t bufferCount() const { return m_data.buffers.size(); }
  ItemIterator itemBegin() { return m_data.items.begin(); }
  ItemIterator itemEnd() { return m_data.items.end(); }
  size_t itemCount() const { return m_data.items.size(); }

 protected:
  QorDexResults() = default;
  ~QorDexResults() = default;

  DezozuDevlib::QorDevGenData<T> m_data;
};

}  // namespace QordexCmdlib

QORDEX_API_END
