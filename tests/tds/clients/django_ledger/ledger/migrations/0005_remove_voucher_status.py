from django.db import migrations


class Migration(migrations.Migration):
    dependencies = [("ledger", "0004_rename_memo_note")]
    operations = [migrations.RemoveField(model_name="voucher", name="status")]
