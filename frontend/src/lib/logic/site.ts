// The product web site's host name, as the window names it; the same value as the build setting
// the service's messages use.
export const siteName = "glintry.pro";
