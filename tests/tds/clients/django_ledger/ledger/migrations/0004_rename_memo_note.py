from django.db import migrations


class Migration(migrations.Migration):
    dependencies = [("ledger", "0003_alter_line_memo")]
    operations = [migrations.RenameField(model_name="line", old_name="memo", new_name="note")]
