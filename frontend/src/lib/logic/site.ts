// The product's web site as the page names it: its host name in texts and its base address for
// links. They match the program's build settings of the same meaning.
export const siteName = "glintry.pro";
export const siteURL = "https://glintry.pro";

export const changelogURL = `${siteURL}/changelog/`;
