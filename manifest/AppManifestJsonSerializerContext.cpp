#include "manifest/AppManifestJsonSerializerContext.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "core/JsonVornGuidConverter.h"
#include "manifest/RoleOrMemberPickerBehaviorJsonConverter.h"
#include "platform/json/JsonWriter.h"
#include "platform/text/Utf8.h"

namespace kelvane::manifest::AppManifestJson {

namespace {

namespace ap = AppPermissionJson;
namespace gs = GlobalSettingsJson;
using json::JsonTokenType;

// One member of a class: its JSON key and where it lives. The members of a class, in declaration
// order, are its metadata; reading matches keys against them and writing follows their order.
template <class T, class M>
struct Member {
    // Matched exactly, letter case included, so "Version" in a document is an unknown key and not
    // "version".
    std::string_view Key;
    // Its type M selects the Read and Write overload, so changing a field's type in the model
    // changes the accepted JSON without any edit here.
    M T::*Pointer;
};

// Deliberately has no body: a type without a specialization then fails HasMetadata instead of
// being treated as an object with no members.
template <class T>
struct Metadata;

template <class T>
concept HasMetadata = requires {
    Metadata<T>::Members;
};

// A new field in the model needs a line in its table as well; without one its key is skipped on
// reading and its value is dropped on writing, with no error. The same goes for the tables below.
template <>
struct Metadata<ap::ChannelPermission> {
    using T = ap::ChannelPermission;
    // The template arguments of each Member are deduced from the pointer, and since the member
    // types may differ the table is a tuple and not an array.
    static constexpr auto Members = std::tuple{
        Member{"fullControl", &T::FullControl},
        Member{"useExternalEmoji", &T::UseExternalEmoji},
        Member{"createMessage", &T::CreateMessage},
        Member{"deleteMessageOther", &T::DeleteMessageOther},
        Member{"managePinnedMessages", &T::ManagePinnedMessages},
        Member{"viewMessageHistory", &T::ViewMessageHistory},
        Member{"createMessageAttachment", &T::CreateMessageAttachment},
        Member{"createMessageMention", &T::CreateMessageMention},
        Member{"createMessageReaction", &T::CreateMessageReaction},
        Member{"moveUserOther", &T::MoveUserOther},
        Member{"voiceMuteOther", &T::VoiceMuteOther},
        Member{"voiceDeafenOther", &T::VoiceDeafenOther},
        Member{"voiceKick", &T::VoiceKick},
        Member{"manageFiles", &T::ManageFiles},
        Member{"createFile", &T::CreateFile},
        Member{"viewFile", &T::ViewFile},
    };
};

template <>
struct Metadata<ap::CommunityPermission> {
    using T = ap::CommunityPermission;
    static constexpr auto Members = std::tuple{
        Member{"fullControl", &T::FullControl},
        Member{"manageCommunity", &T::ManageCommunity},
        Member{"manageRoles", &T::ManageRoles},
        Member{"manageEmojis", &T::ManageEmojis},
        Member{"createInvite", &T::CreateInvite},
        Member{"manageInvites", &T::ManageInvites},
        Member{"createBan", &T::CreateBan},
        Member{"manageBans", &T::ManageBans},
        Member{"kick", &T::Kick},
        Member{"changeOtherNickname", &T::ChangeOtherNickname},
        Member{"createChannelGroup", &T::CreateChannelGroup},
    };
};

template <>
struct Metadata<gs::GlobalSettingText> {
    using T = gs::GlobalSettingText;
    static constexpr auto Members =
        std::tuple{Member{"defaultValue", &T::DefaultValue}, Member{"regex", &T::Regex}};
};

template <>
struct Metadata<gs::GlobalSettingNumber> {
    using T = gs::GlobalSettingNumber;
    static constexpr auto Members = std::tuple{
        Member{"minValue", &T::MinValue},
        Member{"maxValue", &T::MaxValue},
        Member{"step", &T::Step},
        Member{"defaultValue", &T::DefaultValue},
    };
};

template <>
struct Metadata<gs::GlobalSettingCheckbox> {
    using T = gs::GlobalSettingCheckbox;
    static constexpr auto Members = std::tuple{Member{"defaultValue", &T::DefaultValue}};
};

template <>
struct Metadata<gs::GlobalSettingRoleOrMemberPicker> {
    using T = gs::GlobalSettingRoleOrMemberPicker;
    static constexpr auto Members = std::tuple{
        Member{"selectBehavior", &T::SelectBehavior},
        Member{"userIds", &T::UserIds},
        Member{"communityRoleIds", &T::CommunityRoleIds},
    };
};

template <>
struct Metadata<gs::GlobalSettingChannelPicker> {
    using T = gs::GlobalSettingChannelPicker;
    static constexpr auto Members =
        std::tuple{Member{"multiSelect", &T::MultiSelect}, Member{"channelIds", &T::ChannelIds}};
};

template <>
struct Metadata<gs::GlobalSettingChannelGroupPicker> {
    using T = gs::GlobalSettingChannelGroupPicker;
    static constexpr auto Members =
        std::tuple{Member{"multiSelect", &T::MultiSelect}, Member{"channelGroupIds", &T::ChannelGroupIds}};
};

template <>
struct Metadata<gs::GlobalSettingSelect> {
    using T = gs::GlobalSettingSelect;
    static constexpr auto Members =
        std::tuple{Member{"multiSelect", &T::MultiSelect}, Member{"options", &T::Options}};
};

template <>
struct Metadata<gs::GlobalSettingSelectOption> {
    using T = gs::GlobalSettingSelectOption;
    static constexpr auto Members = std::tuple{Member{"key", &T::Key}, Member{"value", &T::Value}};
};

// The table is empty but must exist, because it makes the type count as an object: any keys in it
// are skipped on reading, and a present value is written as {}.
template <>
struct Metadata<gs::GlobalSettingTimestampPicker> {
    static constexpr auto Members = std::tuple<>{};
};

template <>
struct Metadata<gs::GlobalSettingTimePicker> {
    using T = gs::GlobalSettingTimePicker;
    static constexpr auto Members = std::tuple{Member{"defaultValue", &T::DefaultValue}};
};

// A nested value with its own table: the time picker's "defaultValue" is read as an object with
// these three keys.
template <>
struct Metadata<gs::GlobalSettingTimeOfDay> {
    using T = gs::GlobalSettingTimeOfDay;
    static constexpr auto Members = std::tuple{Member{"hours", &T::Hours}, Member{"minutes", &T::Minutes},
                                               Member{"seconds", &T::Seconds}};
};

template <>
struct Metadata<gs::GlobalSettingDatePicker> {
    using T = gs::GlobalSettingDatePicker;
    static constexpr auto Members = std::tuple{Member{"value", &T::Value}};
};

template <>
struct Metadata<gs::GlobalSettingDate> {
    using T = gs::GlobalSettingDate;
    static constexpr auto Members =
        std::tuple{Member{"year", &T::Year}, Member{"month", &T::Month}, Member{"day", &T::Day}};
};

template <>
struct Metadata<gs::GlobalSettingColorPicker> {
    using T = gs::GlobalSettingColorPicker;
    static constexpr auto Members = std::tuple{Member{"defaultValue", &T::DefaultValue}};
};

template <>
struct Metadata<gs::GlobalSettingButton> {
    using T = gs::GlobalSettingButton;
    static constexpr auto Members = std::tuple{Member{"title", &T::Title}};
};

// Output follows this order, so moving a line changes the text produced but not what is accepted
// on input.
template <>
struct Metadata<gs::GlobalSetting> {
    using T = gs::GlobalSetting;
    static constexpr auto Members = std::tuple{
        Member{"key", &T::Key},
        Member{"title", &T::Title},
        Member{"description", &T::Description},
        Member{"required", &T::Required},
        Member{"confirmation", &T::Confirmation},
        Member{"text", &T::Text},
        Member{"number", &T::Number},
        Member{"checkbox", &T::Checkbox},
        Member{"roleOrMember", &T::RoleOrMember},
        Member{"channel", &T::Channel},
        Member{"channelGroup", &T::ChannelGroup},
        Member{"select", &T::Select},
        Member{"timestamp", &T::Timestamp},
        Member{"time", &T::Time},
        Member{"date", &T::Date},
        Member{"color", &T::Color},
        Member{"button", &T::Button},
    };
};

template <>
struct Metadata<gs::GlobalSettingGroup> {
    using T = gs::GlobalSettingGroup;
    static constexpr auto Members =
        std::tuple{Member{"key", &T::Key}, Member{"title", &T::Title}, Member{"items", &T::Items}};
};

template <>
struct Metadata<gs::GlobalSettings> {
    using T = gs::GlobalSettings;
    static constexpr auto Members = std::tuple{Member{"groups", &T::Groups}};
};

template <>
struct Metadata<AppManifestPackageClient> {
    using T = AppManifestPackageClient;
    static constexpr auto Members = std::tuple{Member{"deploy", &T::Deploy}};
};

// The key "deploy" stands for a list here and for a single text in the client's table; the member
// types keep the two apart.
template <>
struct Metadata<AppManifestPackageServer> {
    using T = AppManifestPackageServer;
    static constexpr auto Members = std::tuple{
        Member{"launch", &T::Launch},
        Member{"deploy", &T::Deploy},
        Member{"nodeModules", &T::NodeModules},
    };
};

template <>
struct Metadata<AppManifestPackage> {
    using T = AppManifestPackage;
    static constexpr auto Members = std::tuple{Member{"client", &T::Client}, Member{"server", &T::Server}};
};

template <>
struct Metadata<AppManifestPermission> {
    using T = AppManifestPermission;
    static constexpr auto Members =
        std::tuple{Member{"channel", &T::Channel}, Member{"community", &T::Community}};
};

// The root of the recursion: the tables above are reached from these five members.
template <>
struct Metadata<AppManifest> {
    using T = AppManifest;
    static constexpr auto Members = std::tuple{
        Member{"version", &T::Version},   Member{"id", &T::Id},
        Member{"settings", &T::Settings}, Member{"permissions", &T::Permissions},
        Member{"package", &T::Package},
    };
};

// Lets WriteMember ask at compile time whether a member can be absent.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Reads values by their member type from the reader's current token.
class ValueReader {
  public:
    // The reader is borrowed and its position is shared with the caller, so it must outlive this
    // object.
    explicit ValueReader(json::JsonReader& reader) : reader_(reader) {}

    // The overloads for plain types have no branch for null; only those for optional members turn
    // a null into absence.
    void Read(bool& value) { value = reader_.GetBoolean(); }
    void Read(std::int32_t& value) { value = reader_.GetInt32(); }
    // The converter alone decides which JSON forms of the behavior are accepted.
    void Read(vorn::app::RoleOrMemberPickerBehavior& value) {
        value = RoleOrMemberPickerBehaviorJsonConverter{}.Read(reader_);
    }

    // Covers all identifier types through the concept, so another type that satisfies it needs no
    // overload of its own.
    template <core::VornGuidLike G>
    void Read(G& value) {
        value = core::JsonVornGuidConverter<G>{}.Read(reader_);
    }

    void Read(std::optional<bool>& value) {
        if (!Null(value)) value = reader_.GetBoolean();
    }
    void Read(std::optional<double>& value) {
        if (!Null(value)) value = reader_.GetDouble();
    }
    // A number or flag is refused rather than turned into text: "version": 1 raises an error,
    // "version": "1" is read.
    void Read(std::optional<std::string>& value) {
        if (Null(value)) return;
        if (reader_.TokenType() != JsonTokenType::String) reader_.ThrowUnexpected("a string or null");
        value = reader_.GetString();
    }

    // Starts at the opening bracket and ends at the closing one. With texts as elements, ["a",
    // null] gives two elements, the second absent, and [] gives a present, empty list, which
    // differs from null.
    template <class E>
    void Read(std::optional<std::vector<E>>& value) {
        if (Null(value)) return;
        if (reader_.TokenType() != JsonTokenType::StartArray) reader_.ThrowUnexpected("an array or null");
        std::vector<E> list;
        while (reader_.Read() && reader_.TokenType() != JsonTokenType::EndArray) {
            // A fresh element each time, so nothing carries over from the one before.
            E element{};
            Read(element);
            list.push_back(std::move(element));
        }
        // Replaces the whole list, so defaults and the elements of an earlier, repeated key are
        // not kept.
        value = std::move(list);
    }

    template <HasMetadata X>
    void Read(std::optional<X>& value) {
        if (Null(value)) return;
        if (reader_.TokenType() != JsonTokenType::StartObject) reader_.ThrowUnexpected("an object or null");
        // Starts from the type's defaults and not from the member's current value. If "package"
        // occurs twice, the first with only "client" and the second with only "server", the result
        // has the second's server and a default client.
        X object{};
        ReadObject(object);
        value = std::move(object);
    }

    // From the start of an object to its end: known keys set their member (again, when repeated),
    // other keys are skipped with their value.
    template <HasMetadata X>
    void ReadObject(X& object) {
        // Each round begins at a key and leaves the reader at the end of its value, so the next
        // Read gives another key or the closing brace, which ends the loop.
        while (reader_.Read() && reader_.TokenType() == JsonTokenType::PropertyName) {
            const std::string key = reader_.GetString();
            bool matched = false;
            // Offers the key to every member in table order. For {"extra":[1,2],"id":"x"} no
            // member takes "extra", so its array is skipped whole, and then "id" is taken by the
            // second member of the manifest.
            std::apply([&](const auto&... member) { (ReadMember(key, member, object, matched), ...); },
                       Metadata<X>::Members);
            if (!matched) reader_.Skip();
        }
    }

  private:
    // Clears the member on a null token and tells the caller to stop. This is how "package": null
    // removes the default package, while a missing key leaves it in place.
    template <class T>
    bool Null(std::optional<T>& value) {
        if (reader_.TokenType() != JsonTokenType::Null) return false;
        value.reset();
        return true;
    }

    template <class X, class M>
    void ReadMember(const std::string& key, const Member<X, M>& member, X& object, bool& matched) {
        // The flag must be tested first: once a member has taken the key the reader has moved past
        // it, and a second match would consume tokens that belong to what follows.
        if (matched || key != member.Key) return;
        matched = true;
        // Steps from the key to its value, the position that the Read overloads expect.
        reader_.Read();
        Read(object.*member.Pointer);
    }

    json::JsonReader& reader_;
};

// Writes values by their member type; absent members are left out, absent list elements are null.
class ValueWriter {
  public:
    // The writer is borrowed, and the text gathers in it until the caller takes it.
    explicit ValueWriter(json::JsonWriter& writer) : writer_(writer) {}

    void Write(bool value) { writer_.WriteBooleanValue(value); }
    void Write(std::int32_t value) { writer_.WriteNumberValue(std::int64_t{value}); }
    void Write(double value) { writer_.WriteNumberValue(value); }
    // Pass a std::string, not a character pointer: a pointer would convert to bool and pick the
    // first overload.
    void Write(const std::string& value) { writer_.WriteStringValue(value); }
    // Uses the same converter as reading, which keeps the two directions in step.
    void Write(vorn::app::RoleOrMemberPickerBehavior value) {
        RoleOrMemberPickerBehaviorJsonConverter{}.Write(writer_, value);
    }

    template <core::VornGuidLike G>
    void Write(const G& value) {
        core::JsonVornGuidConverter<G>{}.Write(writer_, value);
    }

    // WriteMember has already left out absent members, so the null branch serves list elements,
    // where dropping one would shift the positions of those after it.
    template <class T>
    void Write(const std::optional<T>& value) {
        if (value.has_value()) {
            Write(*value);
        } else {
            writer_.WriteNullValue();
        }
    }

    // An empty list is written as [], so it stays distinct from an absent one, which has no key at
    // all.
    template <class E>
    void Write(const std::vector<E>& list) {
        writer_.WriteStartArray();
        for (const E& element : list) Write(element);
        writer_.WriteEndArray();
    }

    template <HasMetadata X>
    void Write(const X& object) {
        writer_.WriteStartObject();
        // The comma fold runs from left to right, which makes the table order the output order.
        std::apply([&](const auto&... member) { (WriteMember(member, object), ...); }, Metadata<X>::Members);
        writer_.WriteEndObject();
    }

  private:
    template <class X, class M>
    void WriteMember(const Member<X, M>& member, const X& object) {
        const M& value = object.*member.Pointer;
        // The test must be made at compile time, because has_value would not compile for plain
        // members such as flags; those are therefore always written.
        if constexpr (IsOptional<M>::value) {
            // Returns before the key is written, since a key without a value would be broken JSON.
            // Only absence counts: an empty Version is still written as "version":"".
            if (!value.has_value()) return;
        }
        // The keys in the tables are plain ASCII letters, so they contain nothing that needs
        // escaping; a new key should keep to that.
        writer_.WriteEncodedPropertyName(member.Key);
        Write(value);
    }

    json::JsonWriter& writer_;
};

// Text in another encoding is refused whole, never read with replacement characters.
void CheckEncoding(std::string_view bytes) {
    if (const auto encoding = text::ForeignByteOrderMark(bytes); !encoding.empty())
        throw json::JsonException(fmt::format("vorn-manifest.json is {}; save it as UTF-8", encoding));
    const std::size_t bad = text::FindInvalidUtf8(bytes);
    if (bad == std::string_view::npos) return;
    const std::size_t lineStart = bytes.find_last_of('\n', bad) + 1;  // npos + 1: the first line
    const auto line =
        1 + std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(lineStart), '\n');
    throw json::JsonException(
        fmt::format("vorn-manifest.json is not valid UTF-8: byte 0x{:02X} at line {}, byte {}",
                    static_cast<unsigned char>(bytes[bad]), line, bad - lineStart + 1));
}

}  // namespace

const AppManifestJsonSerializerContext& AppManifestJsonSerializerContext::Default() {
    // Created at the first call and then shared; the language guarantees that simultaneous first
    // calls build it only once.
    static const AppManifestJsonSerializerContext context;
    return context;
}

json::JsonException AppManifestJsonSerializerContext::DocumentTooLarge() {
    return json::JsonException("vorn-manifest.json is larger than 16 MiB");
}

std::optional<AppManifest> AppManifestJsonSerializerContext::Deserialize(std::string_view json) const {
    if (json.size() > MaxDocumentSize) throw DocumentTooLarge();
    CheckEncoding(json);
    json::JsonReader reader(json, options_);
    reader.Read();
    std::optional<AppManifest> manifest;
    if (reader.TokenType() == JsonTokenType::StartObject) {
        manifest.emplace();
        ValueReader(reader).ReadObject(*manifest);
    } else if (reader.TokenType() != JsonTokenType::Null) {
        reader.ThrowUnexpected("an object or null");
    }
    reader.Read();  // raises for anything after the top-level value
    return manifest;
}

// Writes the manifest as an object even when all of it is default. A member set to null leaves no
// trace in the text, so reading the result back gives that member its default.
std::string AppManifestJsonSerializerContext::Serialize(const AppManifest& manifest) const {
    json::JsonWriter writer;
    ValueWriter(writer).Write(manifest);
    return writer.TakeText();
}

}  // namespace kelvane::manifest::AppManifestJson
