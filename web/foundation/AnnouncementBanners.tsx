/** Seam: service announcements arrive with their own task; until then there are none to show. */
export function AnnouncementBanners() {
  return null;
}
