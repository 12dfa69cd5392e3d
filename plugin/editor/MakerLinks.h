#pragma once

// The maker's addresses, in one place: the about window links to the site, the editor's menu opens the
// product page.
namespace MakerLinks
{
    inline constexpr const char* websiteUrl = "https://www.morvane.com";
    inline constexpr const char* websiteLinkText = "www.morvane.com";
    inline constexpr const char* productPageUrl = "https://www.morvane.com/sollvara";
} // namespace MakerLinks
