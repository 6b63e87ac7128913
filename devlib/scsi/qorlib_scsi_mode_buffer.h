// The mode buffer: the bytes of one MODE SENSE or MODE SELECT (mode
// parameter header, block descriptors, pages), big-endian, with views of its
// header, its first block descriptor and its first page, and the items that
// list and set the page's parameters.
//
// A buffer keeps at most one page object and one block descriptor object;
// any other page or descriptor object it creates belongs to the caller. Every
// view points into the buffer's bytes: none may outlive the buffer, and the
// buffer refuses to move its bytes (grow past its allocation) while it keeps
// a page or a descriptor.
//
// Page buffers know their page: QorScsiGenericModeBuffer shows any page as
// bytes, the buffers of the standard pages (qorlib_scsi_mode_pages.h) list
// and set its named parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_logbuffer.h"
#include "devlib/scsi/qorlib_scsi_mode_hdr.h"
#include "devlib/scsi/qorlib_scsi_mode_page.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

// MODE SENSE page controls.
constexpr uint8_t kModeCurrentValues = 0;
constexpr uint8_t kModeChangeableValues = 1;
constexpr uint8_t kModeDefaultValues = 2;
constexpr uint8_t kModeSavedValues = 3;

class QorScsiModeBuffer : public QorLogBuffer {
 public:
  // length zero bytes, big-endian, named. A length shorter than the header
  // of the form fails with code 6, a form other than 6 or 10 with code 35.
  QorScsiModeBuffer(unsigned length, int modeCmdSize, unsigned char pageCode, unsigned char subPageCode,
                    std::string name, std::string valuesLabel);
  QorScsiModeBuffer(const QorScsiModeBuffer&) = delete;
  QorScsiModeBuffer& operator=(const QorScsiModeBuffer&) = delete;
  ~QorScsiModeBuffer() override;

  using QorLogBuffer::operator=;
  // Header line "<name> (<label>) [Page: 0x%02X, SubPage: 0x%04X] Hex-Dump",
  // then the bytes.
  void hexDump(void* file) override;
  void hexDump(std::stringstream& out) override;
  // Grows in place only while a page or block descriptor is kept (code 6
  // when that would move the bytes).
  qor_status_t resize(unsigned length) override;

  // Header items (read-only), then the block descriptor's; a descriptor that
  // cannot be viewed adds nothing. Page buffers append the page's items.
  virtual void getModeItems(std::vector<_QorModeItem>& items, bool withHeader, bool withBlockDesc);
  // The kept page's PS bit; nothing without a kept page.
  virtual void setSaveable(bool saveable);
  // Applies the items to the kept page (nothing without one).
  virtual void setModeItems(const std::vector<_QorModeItem>& items);
  // The kept page's PS bit, false without a kept page.
  virtual bool isSaveable();
  // Creates the page object over the page area and keeps it; code 1 while
  // one is kept (see getPage for the other failures).
  virtual QorScsiModePage* createPage();

  // A page object of class Page over the page area, owned by the caller.
  // Throws code 2 when the mode data length is 0, code 6 when the mode data
  // hold no page inside the buffer, code 1 without force while a page is
  // kept, code 8 when out of memory.
  template <class Page>
  Page* getPage(bool force) {
    unsigned offset = 0, length = 0;
    locatePage(true, force, offset, length);
    try {
      return new Page(this, offset, length);
    } catch (const std::bad_alloc&) {
      throw outOfMemory();
    }
  }
  // A page object without a name; as getPage<QorScsiModePage>(false).
  QorScsiModePage* getPage() { return getPage<QorScsiModePage>(false); }
  // The first block descriptor, owned by the caller: long when the header
  // says long LBA. Code 2 when the mode data length is 0, code 6 when the
  // mode data hold no whole descriptor, code 8 when out of memory.
  QorScsiModeBlkDesc* createBlockDesc();
  // createBlockDesc, kept by the buffer; code 1 while one is kept.
  QorScsiModeBlkDesc* keepBlockDesc();
  // Code 2 when the mode data length is 0.
  QorScsiModeHdr& getHeader();
  // Where the page area lies: after the header and the block descriptors,
  // up to the end of the mode data or of the buffer, whichever comes first.
  // 0, or code 2 or 6 as getPage.
  qor_status_t getPageRange(unsigned& offset, unsigned& length);
  // Shortens the buffer to the mode data's total length. Nothing changes
  // without mode data (length 0) or when the buffer is no longer; mode data
  // shorter than the header give code 6.
  qor_status_t trimToModeData();
  // When page is the kept page: deletes it and nulls both pointers;
  // otherwise leaves both alone. The same for the block descriptor.
  void releasePage(QorScsiModePage*& page);
  void releaseBlockDesc(QorScsiModeBlkDesc*& desc);

  int getModeSize() const { return modeCmdSize_; }
  const std::string& getValuesLabel() const { return valuesLabel_; }

 protected:
  // Takes page as the kept page; code 1 (page deleted) while one is kept.
  QorScsiModePage* keepPage(QorScsiModePage* page);
  static qor_status_t outOfMemory();

 private:
  void locatePage(bool wholeData, bool force, unsigned& offset, unsigned& length);
  std::string dumpHeader() const;

  int modeCmdSize_;
  std::unique_ptr<QorScsiModeHdr> header_;
  std::unique_ptr<QorScsiModeBlkDesc> keptBlockDesc_;
  std::unique_ptr<QorScsiModePage> keptPage_;
  std::string valuesLabel_;
};

// A buffer that knows its page class: lists and sets the page's parameters
// through a temporary page object and keeps one of that class.
template <class Page>
class QorScsiPageModeBuffer : public QorScsiModeBuffer {
 public:
  using PageType = Page;
  using QorScsiModeBuffer::QorScsiModeBuffer;

  void getModeItems(std::vector<_QorModeItem>& items, bool withHeader, bool withBlockDesc) override {
    QorScsiModeBuffer::getModeItems(items, withHeader, withBlockDesc);
    try {
      std::unique_ptr<Page> page(getPage<Page>(true));
      page->getModeItems(items);
    } catch (qor_status_t) {
    }
  }
  void setModeItems(const std::vector<_QorModeItem>& items) override {
    try {
      std::unique_ptr<Page> page(getPage<Page>(true));
      page->setModeItems(items);
    } catch (qor_status_t) {
    }
  }
  QorScsiModePage* createPage() override { return keepPage(getPage<Page>(false)); }
};

// Any page, shown as bytes: the header and descriptor items only.
class QorScsiGenericModeBuffer : public QorScsiPageModeBuffer<QorScsiGenericModePage> {
 public:
  using QorScsiPageModeBuffer::QorScsiPageModeBuffer;
};

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
