import { AdminShell } from './AdminShell';
import { useAdminController } from './controller/useAdminController';

/** `/admin`: the administration page, with a controller of its own. */
export function AdminSettingsPage() {
  const admin = useAdminController();
  return <AdminShell admin={admin} />;
}
