#include "accounts/Contact.h"
#include "fuzz/targets/FuzzTargets.h"
#include "icq/ClientIdentity.h"
#include "icq/DetailsCodec.h"
#include "icq/Xtraz.h"

namespace zavrik::fuzz {
namespace {

constexpr uint16_t kSubtypes[] = {kDetailsShort, kDetailsMain, kDetailsWork, kDetailsMore,
                                  kDetailsNotes};

}  // namespace

// The first byte picks the decoder; the rest is what a peer or the service sent.
int IcqRecordsTarget(const uint8_t* data, size_t size) {
    if (data == nullptr || size == 0) {
        return 0;
    }
    const uint8_t pick = data[0];
    PacketReader reader(data + 1, size - 1);
    switch (pick % 4) {
        case 0: {
            // As a meta reply is read: records until one fails.
            const uint16_t subtype = kSubtypes[(pick / 4) % std::size(kSubtypes)];
            while (!reader.AtEnd()) {
                const size_t before = reader.Cursor();
                DetailsPairs pairs;
                const bool read = DecodeDetailsRecord(subtype, reader, pairs);
                ZAVRIK_FUZZ_CHECK(reader.Cursor() <= reader.Size());
                if (!read) {
                    ZAVRIK_FUZZ_CHECK(pairs.empty());
                    break;
                }
                ZAVRIK_FUZZ_CHECK(reader.Cursor() > before);
            }
            break;
        }
        case 1: {
            AString uin;
            DetailsPairs pairs;
            while (!reader.AtEnd() && DecodeDirectoryRecord(reader, uin, pairs)) {
                for (const auto& [key, value] : pairs) {
                    ZAVRIK_FUZZ_CHECK(!key.empty() && !value.empty());
                }
                pairs.clear();
            }
            ZAVRIK_FUZZ_CHECK(reader.Cursor() <= reader.Size());
            break;
        }
        case 2: {
            // A plug-in block as both handlers read it, then its data as an answer.
            XtrazHeader header;
            AString block;
            if (ReadXtrazHeader(reader, header) && ReadXtrazData(reader, block)) {
                ZAVRIK_FUZZ_CHECK(block.size() <= size);
            }
            ZAVRIK_FUZZ_CHECK(reader.Cursor() <= reader.Size());
            AString uin;
            WString texts;
            const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
            if (ParseXtrazAnswer(rest, uin, texts)) {
                ZAVRIK_FUZZ_CHECK(!uin.empty());
            }
            break;
        }
        default: {
            // A capability block of any claimed length, as an online notice carries it.
            const uint32_t claimed =
                pick & 0x80 ? static_cast<uint32_t>(size) * 2 : static_cast<uint32_t>(size - 1);
            WString extra;
            const uint32_t number = IdentifyClient(claimed, reader, extra);
            ZAVRIK_FUZZ_CHECK(number <= 12);
            ZAVRIK_FUZZ_CHECK(number != 0 || extra.empty());
            Contact contact(u"1");
            contact.SetClientNumber(number);
            contact.SetClientText(extra);
            ClientDisplayText(contact);
            break;
        }
    }
    return 0;
}

}  // namespace zavrik::fuzz
