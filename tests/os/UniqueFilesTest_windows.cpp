/*
 * Reads back the access list that Windows holds for a private directory and checks who is on it.
 * AccessList gives the list as text, Grants reduces it to pairs of trustee and rights, and
 * CurrentUserSid supplies the trustee to compare with. The helpers report failure as an empty
 * string, which the test's assertions catch before any entry is examined.
 */
#include <winsock2.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/UniqueFiles.h"
#include "support/TempDir.h"

namespace {

// The access list of a file in security descriptor text, "D:" and its entries.
std::wstring AccessList(const std::filesystem::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // On success the call allocates the descriptor, so it is released with LocalFree once the text
    // has been made from it.
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return L"";
    LPWSTR text = nullptr;
    std::wstring result;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        result = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}

std::wstring CurrentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
    DWORD size = 0;
    // This call has no buffer and is meant to fail; it leaves the needed byte count in size.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> data(size);
    std::wstring result;
    LPWSTR text = nullptr;
    // The Sid pointer leads into data, so that buffer has to live until the conversion is done.
    if (size > 0 && GetTokenInformation(token, TokenUser, data.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(data.data())->User.Sid, &text)) {
        result = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return result;
}

// The trustee of each allowing entry, with the rights it is given: "(A;flags;rights;;;trustee)".
std::vector<std::pair<std::wstring, std::wstring>> Grants(const std::wstring& list) {
    std::vector<std::pair<std::wstring, std::wstring>> grants;
    for (std::size_t open = list.find(L'('); open != std::wstring::npos; open = list.find(L'(', open + 1)) {
        // The entry "(A;OICI;FA;;;SY)" splits into A, OICI, FA, two empty fields and SY, and is
        // kept as the pair SY, FA.
        std::wstring entry = list.substr(open + 1, list.find(L')', open) - open - 1);
        std::vector<std::wstring> fields;
        for (std::size_t start = 0;;) {
            std::size_t end = entry.find(L';', start);
            // For the last field end is npos; the length is then larger than what is left, and
            // substr takes the rest.
            fields.push_back(entry.substr(start, end - start));
            if (end == std::wstring::npos) break;
            start = end + 1;
        }
        if (fields.size() == 6 && fields[0] == L"A") grants.emplace_back(fields[5], fields[2]);
    }
    return grants;
}

}  // namespace

// The user has full access and nobody else any (the system account aside, which wine always lists),
// unlike an ordinary folder, which others may read.
TEST(UniqueFilesOnWindows, PrivateDirectoryGrantsTheUserAlone) {
    kelvane::testing::TempDir dir;
    auto directory = kelvane::os::CreatePrivateDirectory(dir.Path() / "work-");
    ASSERT_TRUE(directory);
    const std::wstring user = CurrentUserSid();
    ASSERT_FALSE(user.empty());
    auto grants = Grants(AccessList(*directory));
    ASSERT_FALSE(grants.empty());
    bool userHasAll = false;
    for (const auto& [trustee, rights] : grants) {
        EXPECT_TRUE(trustee == user || trustee == L"SY") << std::string(trustee.begin(), trustee.end());
        // FA is the descriptor text's short form of full file access; a user entry with lesser
        // rights does not count.
        userHasAll = userHasAll || (trustee == user && rights == L"FA");
    }
    EXPECT_TRUE(userHasAll);
}
